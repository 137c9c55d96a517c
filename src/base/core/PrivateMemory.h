#pragma once

// The password typed into the window lives in the process's memory: no core dump is written
// of it, and no other process of the user may read it (ptrace, /proc/<pid>/mem). True when
// both took. Called first thing, before anything is typed.
bool KeepMemoryPrivate();
