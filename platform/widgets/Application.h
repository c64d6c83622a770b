#pragma once
// The application-wide helpers of the windows.

// Handles the events waiting now (painting, input, timers that are due) and
// returns: what a long operation on the user-interface thread calls between
// steps so the windows stay alive and a Cancel button can be pressed.
void ProcessMessages();

// Shows the hourglass over every window of the program for as long as it
// lives; nests.
class THourglass {
public:
    THourglass();
    THourglass(const THourglass&) = delete;
    THourglass& operator=(const THourglass&) = delete;
    ~THourglass();
};
