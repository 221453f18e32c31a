// How a connector call is reported: one line with the call, its result and
// what the result means, the last error the call left with its reason, and
// the time the call took:
//   Read(10000 ms, 2048) -> -100 (interrupted), last error 995 (operation aborted), 301 ms
#pragma once

#include <cstdint>
#include <string>

namespace torva::host {

// The reason of a last error the connector sets ("device not connected");
// codes it does not set itself are a platform call's failure passed on.
std::string LastErrorReason(uint32_t code);

std::string CallLine(const std::string &call, long long result, const std::string &meaning, uint32_t lastError,
                     long long milliseconds);

}  // namespace torva::host
