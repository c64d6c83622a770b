#pragma once
// Resource modules: shared libraries that carry data (a picture, say) for the
// program to find by type and number, like the resources of a Windows library.
// Written with the vignette.
