// Written with the picture readers and writers.
