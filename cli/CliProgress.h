#pragma once
// Progress shown on a terminal: rewritten in place on standard error, and
// nothing at all when standard error is not a terminal.

#include <string>

class TProgressLine {
public:
    TProgressLine();
    bool Enabled() const { return m_enabled; }
    // Replaces the line by text (cut to the terminal's width).
    void Show(const std::string& text);
    // Ends the line, so that what follows starts on a new one.
    void Finish();

private:
    bool m_enabled;
    bool m_shown = false;
    std::string m_text;
};

// "1:05" or "1:02:03".
std::string ClockText(double seconds);
