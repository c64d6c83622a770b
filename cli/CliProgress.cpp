/*
 * Draws a single status line on standard error, enabled only when standard error is a terminal
 * when the object is made. Show overwrites the line in place with a carriage return and padding,
 * and Finish ends it with a newline. ClockText formats durations for such lines.
 */
#include "CliProgress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>

// Decided once; a later change of standard error does not change it.
TProgressLine::TProgressLine() : m_enabled(isatty(STDERR_FILENO) != 0) {}

void TProgressLine::Show(const std::string& text)
{
    // Repeated text is skipped, so a status that comes in again costs no write.
    if (!m_enabled || text == m_text)
        return;
    m_text = text;
    winsize size{};
    // One column less than the width keeps the cursor off the last column, so the terminal does
    // not wrap the line. The width is 79 when the size cannot be read.
    const std::size_t columns = ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1 ? size.ws_col - 1 : 79;
    std::string line = text.substr(0, columns);
    // Padding to the full width with spaces erases any longer text shown before.
    line.resize(columns, ' ');
    std::fprintf(stderr, "\r%s", line.c_str());
    std::fflush(stderr);
    m_shown = true;
}

void TProgressLine::Finish()
{
    if (m_shown)
        std::fprintf(stderr, "\n");
    // Clearing m_text lets the next Show print even the same text on the new line.
    m_shown = false;
    m_text.clear();
}

std::string ClockText(double seconds)
{
    // Rounds to the nearest second and clamps negatives to 0. For example, 3725.4 gives 3725,
    // "1:02:05", and 64.6 gives 65, "1:05".
    const long total = seconds < 0 ? 0 : static_cast<long>(seconds + 0.5);
    char text[32];
    if (total >= 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
    return text;
}
