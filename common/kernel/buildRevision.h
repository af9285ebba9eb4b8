#pragma once

// The build revision that log headers and crash reports carry.
inline constexpr int kBuildRevision = 19600;
