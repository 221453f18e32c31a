// Preparsed data of a simulated collection: a record that holds the
// collection's feature-report length, given out by HidD_GetPreparsedData and
// valid until HidD_FreePreparsedData. The outstanding records are counted,
// so that a search that forgets to free one shows in the leak counts.
#pragma once

#include "platform/win32.h"

namespace torva::wine {

PHIDP_PREPARSED_DATA NewPreparsedData(USHORT featureReportLength);

// False for a pointer that is no outstanding record.
bool FreePreparsedData(PHIDP_PREPARSED_DATA data);
bool PreparsedReportLength(PHIDP_PREPARSED_DATA data, USHORT *featureReportLength);

int OutstandingPreparsedData();

}  // namespace torva::wine
