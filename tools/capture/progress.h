// progress.h -- the progress line on standard error: how far the capture is, how fast it
// goes and how long it has left, and at the end where its time went
#pragma once

// Takes the options: quiet leaves the line out, video adds the encoder's figures to the
// last line. Looks whether standard error is a terminal.
void progress_start(bool quiet, bool video);

// Starts the wall clock the line measures from, as the demo starts.
void progress_start_clock();

// Whether standard error is a terminal: the line is then rewritten in place, and a message
// after it starts on a new line.
bool progress_on_terminal();

// The line after a swap, at most every quarter second on a terminal (every 5 s elsewhere),
// the first swap's always; last: the line at the end, with the figures.
void progress_show(bool last);
