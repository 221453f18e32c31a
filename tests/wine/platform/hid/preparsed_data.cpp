#include "hid/preparsed_data.h"

#include <map>
#include <memory>
#include <mutex>

namespace torva::wine {
namespace {

struct Record {
  USHORT featureReportLength;
};

struct Records {
  std::mutex lock;
  std::map<PHIDP_PREPARSED_DATA, std::unique_ptr<Record>> outstanding;
};

Records &State() {
  static auto *records = new Records;  // outlives every static destructor
  return *records;
}

}  // namespace

PHIDP_PREPARSED_DATA NewPreparsedData(USHORT featureReportLength) {
  auto record = std::make_unique<Record>(Record{featureReportLength});
  auto data = reinterpret_cast<PHIDP_PREPARSED_DATA>(record.get());
  Records &records = State();
  std::lock_guard<std::mutex> guard(records.lock);
  records.outstanding.emplace(data, std::move(record));
  return data;
}

bool FreePreparsedData(PHIDP_PREPARSED_DATA data) {
  Records &records = State();
  std::lock_guard<std::mutex> guard(records.lock);
  return records.outstanding.erase(data) != 0;
}

bool PreparsedReportLength(PHIDP_PREPARSED_DATA data, USHORT *featureReportLength) {
  Records &records = State();
  std::lock_guard<std::mutex> guard(records.lock);
  auto found = records.outstanding.find(data);
  if (found == records.outstanding.end()) return false;
  *featureReportLength = found->second->featureReportLength;
  return true;
}

int OutstandingPreparsedData() {
  Records &records = State();
  std::lock_guard<std::mutex> guard(records.lock);
  return static_cast<int>(records.outstanding.size());
}

}  // namespace torva::wine
