// A list of plain functions that one part of winsim calls when something
// happens (a machine reset, a device event, a thread's end), filled by the
// other parts, usually from static registrars. The calls run on a copy of the
// list, outside its lock, so an observer may take long or call back in.
#pragma once

#include <mutex>
#include <vector>

namespace winsim {

template <class Function>
class ObserverList {
 public:
  void Add(Function function) {
    std::lock_guard<std::mutex> guard(lock_);
    functions_.push_back(function);
  }

  template <class... Arguments>
  void CallAll(Arguments... arguments) const {
    std::vector<Function> functions;
    {
      std::lock_guard<std::mutex> guard(lock_);
      functions = functions_;
    }
    for (Function function : functions) function(arguments...);
  }

 private:
  mutable std::mutex lock_;
  std::vector<Function> functions_;
};

}  // namespace winsim
