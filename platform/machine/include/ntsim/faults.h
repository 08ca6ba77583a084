// Failing an operation of the platform on purpose: "the Nth call of operation X fails".
//
// Every kernel, HAL and Win32 operation that can fail asks the plan before it does its work;
// when the plan says so it fails the way the real operation fails. Calls are counted per
// operation from the last Reset(), armed or not, so that a test can first count the calls of a
// load and then fail each of them in turn.
#pragma once

#include <map>
#include <span>
#include <string>
#include <string_view>

namespace ntsim {

class FaultPlan {
public:
    // The one plan of the process, shared by every layer.
    static FaultPlan &Instance();

    // Makes the nth call (1 = the first) of `operation`, counted from the last Reset(), fail.
    void Arm(std::string_view operation, unsigned nthCall);

    // Disarms everything and sets every call count back to 0.
    void Reset();

    // Counts one call of `operation` and says whether that call is to fail.
    bool ShouldFail(std::string_view operation);

    // How many calls of `operation` were counted since the last Reset().
    unsigned Calls(std::string_view operation) const;

    // Every operation counted since the last Reset(), with its count.
    std::map<std::string, unsigned> AllCalls() const;

    // The operations that can be made to fail, by their platform function names.
    static std::span<const std::string_view> Operations();
    static bool IsOperation(std::string_view operation);

private:
    FaultPlan() = default;
    struct State;
    State &state() const;
};

} // namespace ntsim
