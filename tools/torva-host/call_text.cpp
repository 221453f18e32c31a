#include "call_text.h"

namespace torva::host {

std::string LastErrorReason(uint32_t code) {
  switch (code) {
    case 0:
      return "success";
    case 6:
      return "not open";
    case 8:
      return "out of memory";
    case 13:
      return "impossible entry length from the hook library";
    case 50:
      return "no usable feature report";
    case 87:
      return "invalid argument";
    case 122:
      return "entry longer than the capacity, lost";
    case 123:
      return "malformed device name";
    case 126:
      return "hook library missing";
    case 127:
      return "hook library incomplete or lacks the call";
    case 170:
      return "busy";
    case 995:
      return "operation aborted";
    case 1167:
      return "device not connected";
    case 1200:
      return "vendor or product ID 0";
    case 1247:
      return "a session is already open";
    case 1359:
      return "internal error";
    case 1404:
      return "hook library could not remove its hook";
    case 1431:
      return "hook library could not install its hook";
    case 1460:
      return "timeout";
    default:
      return "a platform call's failure";
  }
}

std::string CallLine(const std::string &call, long long result, const std::string &meaning, uint32_t lastError,
                     long long milliseconds) {
  return call + " -> " + std::to_string(result) + " (" + meaning + "), last error " + std::to_string(lastError) + " (" +
         LastErrorReason(lastError) + "), " + std::to_string(milliseconds) + " ms";
}

}  // namespace torva::host
