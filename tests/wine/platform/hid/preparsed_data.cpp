#include "hid/preparsed_data.h"

#include <map>
#include <memory>
#include <mutex>

#include "platform/locks.h"
#include "winsim/core/platform.h"

namespace torva::wine {
namespace {

struct Record {
  USHORT featureReportLength;
};

struct Records {
  torva::Mutex lock;
  std::map<PHIDP_PREPARSED_DATA, std::unique_ptr<Record>> outstanding;
};

// Made and destroyed with the DLL (the loader runs both under its lock), so
// that no first use needs a guard.
Records theRecords;

Records &State() { return theRecords; }

}  // namespace

int OutstandingPreparsedData() {
  Records &records = State();
  std::lock_guard<torva::Mutex> guard(records.lock);
  return static_cast<int>(records.outstanding.size());
}

}  // namespace torva::wine

namespace winsim::core {

using torva::wine::Record;
using torva::wine::Records;
using torva::wine::State;

PHIDP_PREPARSED_DATA KeepPreparsedData(USHORT featureReportLength) {
  auto record = std::make_unique<Record>(Record{featureReportLength});
  auto data = reinterpret_cast<PHIDP_PREPARSED_DATA>(record.get());
  Records &records = State();
  std::lock_guard<torva::Mutex> guard(records.lock);
  records.outstanding.emplace(data, std::move(record));
  return data;
}

bool ReleasePreparsedData(PHIDP_PREPARSED_DATA data) {
  Records &records = State();
  std::lock_guard<torva::Mutex> guard(records.lock);
  return records.outstanding.erase(data) != 0;
}

bool PreparsedReportLength(PHIDP_PREPARSED_DATA data, USHORT *featureReportLength) {
  Records &records = State();
  std::lock_guard<torva::Mutex> guard(records.lock);
  auto found = records.outstanding.find(data);
  if (found == records.outstanding.end()) return false;
  *featureReportLength = found->second->featureReportLength;
  return true;
}

}  // namespace winsim::core
