#ifndef VEXLIN_SCREEN_SCREEN_ROWS_H
#define VEXLIN_SCREEN_SCREEN_ROWS_H

namespace vexlin {

/// The fixed rows on which the commands write.
inline constexpr int titleRow = 1;
inline constexpr int setupHeadingRow = 2;
inline constexpr int restRow = 3;
inline constexpr int actionRow = 4;
inline constexpr int outputFileRow = 5;
inline constexpr int currentFileRow = 7;
inline constexpr int messageRow = 8;
inline constexpr int endRow = 11;
inline constexpr int closingRow = 13;
inline constexpr int afterUsageRow = 21;

/// The PC text colours the program uses.
inline constexpr int colorCyan = 3;
inline constexpr int colorDarkGrey = 8;
inline constexpr int colorLightCyan = 11;
inline constexpr int colorLightRed = 12;
inline constexpr int colorYellow = 14;
inline constexpr int colorWhite = 15;

} // namespace vexlin

#endif
