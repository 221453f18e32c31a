// Preparsed data of a simulated collection: a record that holds the
// collection's feature-report length, given out by HidD_GetPreparsedData and
// valid until HidD_FreePreparsedData (the device core's KeepPreparsedData and
// its kin, winsim/core/platform.h, are defined beside it). The outstanding
// records are counted, so that a search that forgets to free one shows in
// the leak counts.
#pragma once

namespace torva::wine {

int OutstandingPreparsedData();

}  // namespace torva::wine
