#pragma once

// Held by a flow from its first step to its last, across every wait in between: the window is
// idle when none is held (tests wait for that before they look).
class RunningStep {
  public:
    RunningStep() { ++s_count; }
    ~RunningStep() { --s_count; }
    RunningStep(const RunningStep&) = delete;
    RunningStep& operator=(const RunningStep&) = delete;

    static int count() { return s_count; }

  private:
    static inline int s_count = 0;
};
