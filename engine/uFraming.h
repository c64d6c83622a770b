#pragma once
// The frame around the picture and the caption on it: the last step of a run.

#include <cstdint>
#include <string>

#include "Graphics.h"
#include "TBitmap.h"

// Puts a frame of FrameWidth/FrameHeight between an outer and an inner border
// line around the picture (which grows by 2 x (O + FW + I) and 2 x (O + FH + I)),
// and draws Caption (UTF-8) in CaptionFont at one of six placements (0..5; any
// other value draws no caption), on the picture or on the frame band. Does
// nothing when neither AddCaption nor AddFrame is set.
void AddFrameAndCaption(TBitmap& picture, bool AddCaption, const std::string& Caption, const TFont& CaptionFont,
                        std::uint8_t CaptionPlacement, bool AddFrame, bool PlaceCaptionOnFrame, std::int32_t FrameWidth,
                        std::int32_t FrameHeight, TColor FrameFillColor, std::int32_t OuterBorderWidth,
                        TColor OuterBorderColor, std::int32_t InnerBorderWidth, TColor InnerBorderColor);

// White behind dark colours (red + green + blue <= 382), black behind light ones.
TColor ShadowColor(TColor color);
