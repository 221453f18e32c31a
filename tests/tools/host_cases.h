// What the tables of torva-host's cases share.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host_process.h"

namespace torva::test {

// Names each case of a table after its title.
struct TitleOfCase {
  template <class Case>
  std::string operator()(const ::testing::TestParamInfo<Case> &tested) const {
    return tested.param.title;
  }
};

// Each line must appear in `text` (as a whole line or a part of one).
inline void ExpectLinesIn(const std::string &text, const std::vector<std::string> &lines) {
  for (const std::string &line : lines) EXPECT_NE(text.find(line), std::string::npos) << line << " not in:\n" << text;
}

}  // namespace torva::test
