#include "FuzzSupport.h"

#include "base/login/LoginParsers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString answer = FuzzText(data, size);
    const FailureText failure = LoginFailureTextOf(answer);
    FUZZ_REQUIRE(!failure.failed || failure.text.isEmpty());
    FUZZ_REQUIRE(failure.text.size() <= answer.size() ||
                 failure.text == QStringLiteral("请输入正确的验证码！"));
    LoginCheck(answer);
    return 0;
}
