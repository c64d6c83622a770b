#pragma once
// The camera data of a picture as text for people, and the date of a picture
// file. Labels and units are English texts passed through Locale().Translate,
// so the summaries come out in the current language; numbers use the decimal
// separator of the user's locale (LC_NUMERIC), dates the user's short date
// format (LC_TIME). The process's global locale is never changed.
//
// Date-times are the platform's date-time values: days since 30 December 1899
// with the time of day as the fraction (0.5 is noon), local time.

#include <filesystem>
#include <string>
#include <string_view>

#include "ImageIO.h"

// One line per item, each "Label: value" and each ending with CR LF: date,
// make, model, shutter speed, aperture and flash always; ISO, exposure
// program, metering mode, distance, zoom, white balance, copyright and
// description when the picture has them. Empty without EXIF data.
std::string ExifLongSummary(const TIOParams& params);

// Date, megapixels, "S: " shutter speed, "A: " aperture, "ISO: " and the flash,
// without labels, each line ending with CR LF. Empty without EXIF data.
std::string ExifShortSummary(const TIOParams& params);

// Loads the whole picture and returns its long or short summary. A picture
// that cannot be loaded has no camera data to show: the text is empty then.
std::string PictureExifSummary(const std::filesystem::path& path, bool longSummary);

// The picture's EXIF date (tag 306) when it reads as a date-time, else the
// file's modification time (local). 0 when the picture cannot be loaded or the
// file's time cannot be had. Loads the whole picture on every call. Never throws.
double PictureDate(const std::filesystem::path& path);

// The date part of PictureDate in the user's short date format ("%x" of
// LC_TIME); empty when PictureDate is 0.
std::string PictureDateText(const std::filesystem::path& path);

// Reads an EXIF date-time, "year:month:day hour:minute:second" (the time, or
// its seconds, may be left out; blanks around the text are ignored), so
// "2004:06:15 14:30:00" is 15 June 2004, 14:30. Throws std::runtime_error when
// the text is not a valid date-time ("0000:00:00 00:00:00" is not).
double ParseExifDateTime(std::string_view text);
