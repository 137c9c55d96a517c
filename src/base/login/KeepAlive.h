#pragma once

// What came of asking the account page only to keep the sign-in alive. SignedOut only when the
// service said so in its own words or sent its sign-in form; a busy page, a 503, a failed
// transfer or a page that cannot be read is Failed, and the sign-in stands.
enum class KeepAliveOutcome { NotSent, Failed, SignedIn, SignedOut };
