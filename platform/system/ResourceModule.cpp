// Written with the vignette.
