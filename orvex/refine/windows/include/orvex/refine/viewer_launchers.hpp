// The viewers and programs of the Graphics and Publish menus that need no file written for them: the
// PostScript viewer and the word processor of the settings, the PLATON plot file in the PostScript
// viewer, ellview and POLYVIEW, the Raster3D panel and DIFRAC of the programs folder.
#pragma once

namespace orvex {

// Publish > DIFRAC: difrac of the programs folder in the job "DIFRAC - CIF output of diffractometer
// data", waited for when ProgramLocking is on; "Program DIFRAC not available" and where it belongs when
// it is missing.
void RUN_DIFRAC();
// Publish > PostScriptView, tool-bar button 11: the PostScript viewer (slot 2) on the newest .ps, .eps
// or .pdf of the project folder, or a message that there is none; its advice box when it is not installed.
void RUN_PSVIEW();
// Publish > WordProcessor: the word processor (slot 1) on the newest document of the project folder, or a
// message that there is none; the advice naming the configured path when it is not installed.
void RUN_WPROCESSOR();
// Analyse > PLATON > Open LPS File: the PostScript viewer on the project's .lps file; the viewer's advice
// without one, and a message while PLATON has not written the file.
void RUN_VIEWLPS();
// Graphics > ELLVIEW3, tool-bar button 8: ellview (slot 5) on the project's .ins, .res or .cif (the
// preference Ellview3DefaultFile) or a file chosen ("ask"); the advice, before any file is asked for,
// when ellview is not installed or its start fails.
void RUN_ELLVIEW();
// Graphics > POLYVIEW: POLYVIEW (slot 7) without waiting; the advice when the start fails, else the job
// "POLYVIEW - Polyhedral Drawing Program" opened and closed.
void RUN_POLYVIEW();
// Graphics > Raster3D: renderpanel of the programs folder on raster3d.dat, the scene of the project's
// model (with its ellipsoids) written for it; a message when the model has no atoms yet.
void RUN_RASTEP();

}  // namespace orvex
