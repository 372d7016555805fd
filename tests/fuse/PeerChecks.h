#pragma once
// The verdict of the peers on an image after a mount has let go of it.
#include <filesystem>

#include <gtest/gtest.h>

// ntfsfix -n finds nothing, and our checker reports no problem and no note.
::testing::AssertionResult peersAndCheckerClean(const std::filesystem::path& image);
