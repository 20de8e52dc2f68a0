// The Raster3D control panel: a File and a Help menu, the pages "Model Style" and "Render Style" over the
// render settings, and the button that runs the Raster3D chain on raster3d.dat of the current folder.
#pragma once

namespace renderpanel {

// The whole program in the current folder (the structure folder): the window runs until it is closed,
// and the scratch files raster3d.par, render.lst and raster3d.out are removed. Returns the exit status.
int MAIN();

}  // namespace renderpanel
