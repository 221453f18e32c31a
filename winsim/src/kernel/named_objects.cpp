#include "kernel/named_objects.h"

#include <map>
#include <mutex>

namespace winsim {
namespace {

// Names map to weak references: the handles own the objects, and a name
// whose object has died is as good as absent (and is dropped when met).
struct Names {
  std::mutex lock;
  std::map<std::string, std::weak_ptr<Object>> objects;
};

Names &State() {
  static Names *names = new Names;  // outlives every static destructor
  return *names;
}

}  // namespace

std::shared_ptr<Object> FindNamedObject(const std::string &name) {
  Names &names = State();
  std::lock_guard<std::mutex> guard(names.lock);
  auto found = names.objects.find(name);
  if (found == names.objects.end()) return nullptr;
  std::shared_ptr<Object> object = found->second.lock();
  if (!object) names.objects.erase(found);
  return object;
}

std::shared_ptr<Object> FindOrAddNamedObject(const std::string &name,
                                             const std::function<std::shared_ptr<Object>()> &make, bool *existed) {
  Names &names = State();
  std::lock_guard<std::mutex> guard(names.lock);
  std::weak_ptr<Object> &entry = names.objects[name];
  if (std::shared_ptr<Object> object = entry.lock()) {
    *existed = true;
    return object;
  }
  // Drop the entries of objects that died since, so the table stays small.
  for (auto it = names.objects.begin(); it != names.objects.end();) {
    if (it->first != name && it->second.expired()) {
      it = names.objects.erase(it);
    } else {
      ++it;
    }
  }
  std::shared_ptr<Object> object = make();
  entry = object;
  *existed = false;
  return object;
}

}  // namespace winsim
