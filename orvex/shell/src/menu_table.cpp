// The main menu item table. The texts are the dispatch keys of the main window and are reproduced
// character for character: access letters, markers and trailing blanks included.
#include "menu_table.hpp"

#include "orvex/core/file_names.hpp"
#include "orvex/shell/grey_controls.hpp"
#include "orvex/shell/list_views.hpp"
#include "orvex/shell/preferences.hpp"
#include "orvex/core/reflection_file_dialog.hpp"
#include "orvex/core/dialogs.hpp"
#include "orvex/shell/system_info.hpp"
#include "orvex/shell/user_items.hpp"
#include "orvex/core/ini_file.hpp"
#include "orvex/core/locate.hpp"
#include "orvex/shell/main_window.hpp"
#include "orvex/core/messages.hpp"
#include "orvex/core/paths.hpp"
#include "orvex/shell/plot_files.hpp"
#include "orvex/core/process.hpp"
#include "orvex/core/project_state.hpp"
#include "orvex/core/routines.hpp"
#include "orvex/shell/projects.hpp"
#include "orvex/shell/startup.hpp"
#include "orvex/core/system_utils.hpp"
#include "orvex/shell/text_printing.hpp"
#include "xtalmath/text.hpp"

#include "syskit/file_info.hpp"

#include <array>
#include <map>
#include <string>
#include <vector>

namespace orvex::detail {

namespace {

// The starting condition for a row with no requirement of its own. Since it is constexpr, calls
// such as A.with_slot(22) leave it unchanged and hand back a condition of their own for that one
// row.
constexpr Presence A{};
// The base for rows that item_present drops while PROJECT_STATE.teaching_use is nonzero. Further
// conditions are chained onto it, so NT.and_need(local_mode) hides a row in teaching use and also
// when local_mode is 0.
constexpr Presence NT{not_teaching};

// Gives the table rows short defaults: no condition, a plain item and list 0. Only the rows of
// dynamic kind pass a list number. The routine argument is kept as text and looked up as a whole:
// in "RUN_PLATON (43)" the number is part of the label and is not parsed here as an argument.
constexpr MenuItemSpec item(int menu, int level, std::string_view text, std::string_view routine, Presence p = A,
                            ItemKind kind = ItemKind::plain, int list = 0) {
  return MenuItemSpec{menu, level, text, routine, p, kind, list};
}

// clang-format off
constexpr MenuItemSpec items[] = {
  // File
  item(1, 1, "&File[&BasicTextEditor]", "F_EDIT"),
  item(1, 2, "|,CHANGE PROJECT[Select New Project...]", "CHANGE_TO_NEW_DIRECTORY", NT),
  item(1, 3, "Switch Project ID...", "GET_NEW_COMPID", NT),
  item(1, 2, "&EXPLORE FOLDER", "RUN_EXPLORER"),
  item(1, 2, "&TIDY FOLDER", "RUN_TIDY"),
  item(1, 2, "&DELETE FILES", "DELETE_FILE"),
  item(1, 2, "|,&SYSTEM[&Applications]", "DISPLAYSYSTEMAPPLICATIONS", NT),
  item(1, 3, "&Preferences", "OVXSETPREFERENCES", NT),
  item(1, 3, "~Refresh Dynamic Menus", "UPDATEMAINMENU, UPDATEMANUALSMENU", NT.with_grey(18)),
  item(1, 3, "&User Menu Items", "FUMI1", NT),
  item(1, 3, "|,~&Terminal", "LAUNCHSYSTEMPROGRAM (1)", NT.with_grey(14)),
  item(1, 3, "~&TELNET", "LAUNCHSYSTEMPROGRAM (2)", NT.with_grey(15)),
  item(1, 3, "~&FTP", "LAUNCHSYSTEMPROGRAM (3)", NT.with_grey(16)),
  item(1, 3, "~E-&MAIL", "LAUNCHSYSTEMPROGRAM (4)", NT.with_grey(13)),
  item(1, 3, "~HTML-&BROWSER ", "LAUNCHSYSTEMPROGRAM (5)", NT.with_grey(12)),
  item(1, 3, "&EDITOR", "LAUNCHSYSTEMPROGRAM (6)", NT),
  item(1, 2, "&HISTORY[*]", "", NT, ItemKind::dynamic, 5),
  item(1, 2, "|,E&XIT", "F_EXIT", A, ItemKind::exit),

  // Model
  item(2, 1, "M&odel[PRELIM[Import KappaCCD]]", "RUN_KAPPACCD (1)"),
  item(2, 3, "|,E-Statistics", "ESTATS (0, status)"),
  item(2, 3, "Assign SpaceGroup", "RUN_LAUE"),
  item(2, 3, "Initialise Files", "F_CREATEINS (0)"),
  item(2, 3, "|,AUTO-START", "RUN_AUTOSTART", NT),
  item(2, 2, "SUMMARY", "MODELSUMMARY", NT),
  item(2, 2, "TRANSFORM", "CELL_TRANSFORM", NT),
  item(2, 2, "MODELDRAW", "RUN_MODELDRAW", NT),
  item(2, 2, "|,Space Group Tool", "RUN_SPGR", NT),
  item(2, 2, "Edit STRUCT.CIF", "F_CREATEINS (1)", NT),
  item(2, 2, "|,FPRIME", "RUN_FPRIME", NT),
  item(2, 2, "CROMER", "CROMER", NT),
  item(2, 2, "DATABASE", "RUN_ELEMENT_PROPS", NT),
  item(2, 2, "CELL[LEPAGE]", "RUN_LEPAGE", NT),
  item(2, 3, "REDUCE", "REDUX_MAIN", NT),
  item(2, 2, "|,IMPORT Model[GX MA File]", "SETSILENT (\"F\"), RUN_MATOINS", NT),
  item(2, 3, "CSD FDAT File", "RUN_CAM2SX", NT),
  item(2, 3, "CSSR XR File", "RUN_XR2SX", NT),
  item(2, 3, "CIF File", "RUN_CIFINP", NT),
  item(2, 2, "EXPORT Model[GX File]", "RUN_WINTOMA", NT),
  item(2, 3, "SPF File", "SETSILENT (\"F\"), SX2PLAT1", NT),
  item(2, 3, "CACAO File", "WRITECACAOFILE", NT),
  item(2, 3, "GAMESS-UK File", "WRITEGAMESSFILE", NT),
  item(2, 3, "NKA File", "WRITENKAFILE", NT.and_need(local_mode)),
  item(2, 3, "Prometheus File", "WRITEPROMETHEUSFILE", NT.and_need(local_mode)),
  item(2, 2, "BABEL", "RUN_BABEL", NT),

  // Data
  item(3, 1, "&Data[Serial Detectors[XCAD4]]", "RUN_XCAD4"),
  item(3, 3, "HELENA (CAD4)", "RUN_PLATON (43)", NT),
  item(3, 3, "PROFIT", "RUN_WPROFIT", NT),
  item(3, 3, "MERAK[Import CAD4 file]", "RUN_DREAM (3)", NT),
  item(3, 4, "Import P4 file", "RUN_DREAM (10)", NT),
  item(3, 4, "~Import USER file", "RUN_DREAM (11)", NT.with_grey(17)),
  item(3, 4, "|,MERAKINI", "RUN_DREAM (1)", NT),
  item(3, 4, "Open MERAK.MASTER", "OPENTEXTFILE (\"merak.master\", 2)", NT),
  item(3, 4, "|,PEAKSCAN", "RUN_DREAM (4)", NT),
  item(3, 4, "SCANRED", "RUN_DREAM (5)", NT),
  item(3, 4, "DRIFTFIT", "RUN_DREAM (6)", NT),
  item(3, 4, "MUCORR", "RUN_DREAM (7)", NT),
  item(3, 4, "UNIMERGE", "RUN_DREAM (8)", NT),
  item(3, 4, "FWPOST", "RUN_DREAM (9)", NT),
  item(3, 4, "|,Convert HKL", "RUN_DREAM (2)", NT),
  item(3, 3, "|,STDANAL", "RUN_STDANAL", NT),
  item(3, 3, "|,CAD4 Utilities[CAD4 Angles]", "GET_CAD4_ANGLES", NT),
  item(3, 4, "Datcol HKL File", "RUN_CAD4HKL", NT),
  item(3, 4, "Psicol HKL File", "RUN_PSICOL", NT),
  item(3, 2, "Area Detectors[Import KappaCCD CIF]", "RUN_KAPPACCD (1)", NT),
  item(3, 3, "Import SMART/SADABS", "RUN_SMART", NT),
  item(3, 3, "Run SADABS ..", "RUN_SADABS", NT.with_slot(15)),
  item(3, 3, "|,&Process Data", "RUN_FRAMESRV", NT),
  item(3, 3, "|,&FRAMEVIEW ImageTool", "RUN_FRAMEVIEWIMAGE", NT),
  item(3, 2, "|,Twinning Tools[ROTAX]", "RUN_ROTAX", NT),
  item(3, 3, "TwinRotMat", "RUN_PLATON (45)", NT),
  item(3, 3, "Make HKLF5", "RUN_HKLF5", NT),
  item(3, 2, "|,IMPORT Refln[CIF (FCF) Format]", "READCIFREFLECTIONFILE", NT),
  item(3, 3, "Scalepack SCA Format", "RUN_IMPORTSCA", NT),
  item(3, 3, "Unimerge Format", "IMPORTUNIMERGEREFLNFILE", NT),
  item(3, 3, "Rigaku F2PLUS Format", "RUN_IMPORTF2PLUS", NT),
  item(3, 3, "|,User Format", "RUN_DATAIN", NT),
  item(3, 2, "EXPORT Refln[XD File]", "WRITEXD_REFLFILE", NT),
  item(3, 3, "Unimerge File", "WRITEUNIMERGEREFLNFILE (0, \" \")", NT),
  item(3, 2, "|,HKL EDIT[Set HKL File]", "SET_REFIL_TYPE (status, 0)", NT),
  item(3, 3, "Sort and Merge", "RUN_SORT", NT),
  item(3, 3, "Filter by Sin(theta)/lambda", "RUN_DATALIMITS (1)", NT),
  item(3, 3, "Filter by Batch Number", "RUN_DATALIMITS (2)", NT),
  item(3, 3, "Remove Direction Cosines", "RUN_STRIP_DCOS (0)", NT),
  item(3, 3, "Open HKL File", "OPEN_HKL_FILE", NT),
  item(3, 2, "HKL PLOT", "F_RLPLOT", NT),
  item(3, 2, "HKL PROFILES", "RUN_PROFILES", NT),
  item(3, 2, "HKL RANGES", "GETHKL_LIMITS"),
  item(3, 2, "HKL STATS", "HKLSTATS", NT),
  item(3, 2, "HKL TOOL[Statistics]", "RUN_HKLTOOL (1)"),
  item(3, 3, "RMerge", "RUN_HKLTOOL (3)"),
  item(3, 3, "SpaceGroup", "RUN_HKLTOOL (2)"),
  item(3, 2, "|,LAZY PULVERIX", "RUN_LAZY_PULVERIX"),

  // Absorb
  // The suite's own gaussian, not the outside analysis program's correction.
  item(4, 1, "&Absorb[Numerical[GAUSSIAN]]", "RUN_GAUSSIAN", NT),
  item(4, 3, "ANALYTICAL", "RUN_PLATON (11)", NT),
  item(4, 3, "SPHERICAL", "RUN_ABS (1)", NT),
  item(4, 3, "CYLINDRICAL", "RUN_ABS (2)", NT),
  item(4, 3, "NEEDLE", "RUN_ABSCYL", NT),
  item(4, 3, "|,RoduZede", "RUN_FACES, OVXENDJOB (1)", NT),
  item(4, 2, "Semi-empirical[PSI-SCANS]", "RUN_PSIABS", NT),
  item(4, 3, "RUDOD ODUZUV", "RUN_CAMEL_JOCKEY", NT),
  item(4, 3, "MULTISCAN", "RUN_PLATON (12)", NT),
  item(4, 2, "RefDelF[DIFABS (CAD4)]", "RUN_DIFABS", NT),
  item(4, 3, "DELABS", "SETDIRCOSCHECK, RUN_PLATON (13)", NT),
  item(4, 3, "XABS2", "RUN_XABS2", NT),
  item(4, 3, "SHELXA", "RUN_SHELXA", NT),

  // Solve
  item(5, 1, "&Solve[~DIRDIF[Interactive]]", "RUN_DIRDIF (0)", A.with_grey(1)),
  item(5, 3, "|,PATTY", "RUN_DIRDIF (1)", NT),
  item(5, 3, "PHASEX", "RUN_DIRDIF (2)", NT),
  item(5, 3, "ORIENT", "RUN_DIRDIF (3)", NT),
  item(5, 3, "TRACOR", "RUN_DIRDIF (4)", NT),
  item(5, 3, "|,Tidy", "RUN_DIRDIF (-1)", NT),
  item(5, 2, "|,SHELXS-97", "RUN_SHELXS"),
  item(5, 2, "SHELXS-86[Direct Methods]", "RUN_SHELXS86 (1)"),
  item(5, 3, "Patterson", "RUN_SHELXS86 (2)"),
  item(5, 3, "|,~Use SHELXS-86 File", "RUN_SHELXS86 (3)", A.with_grey(25)),
  item(5, 3, "~Edit SHELXS-86 File", "OPENTEXTFILE (\"SHELXS86.INS\", 2)", A.with_grey(25)),
  item(5, 2, "SHELXD[GUI]", "RUN_SHELXD (1)"),
  item(5, 3, "|,~Use SHELXD File", "RUN_SHELXD (2)", A.with_grey(27)),
  item(5, 3, "~Edit SHELXD File", "RUN_SHELXD (3)", A.with_grey(27)),
  item(5, 3, "~Open List File", "RUN_SHELXD (4)", A.with_grey(27)),
  item(5, 2, "|,PATSEE[Run PATSEE]", "RUN_PATSEE (0)"),
  item(5, 3, "~Edit PATSEE File", "OPENTEXTFILE (\"PATSEE.INS\", 2)", A.with_grey(26)),
  item(5, 2, "|,KOB-92[GUI Control]", "RUN_KOB92 (1)"),
  item(5, 3, "~Use Command File", "RUN_KOB92 (2)", A.with_grey(21)),
  item(5, 3, "|,~Edit Command File", "OPENTEXTFILE (\"kob92.ins\", 1)", A.with_grey(21)),
  item(5, 3, "~Open ListFile", "OPENTEXTFILE (\"kob92.lst\", 1)", A.with_grey(22)),
  item(5, 2, "~KOB-97[GUI Control]", "RUN_KOB97 (1)", A.with_file(8).with_grey(2)),
  item(5, 3, "~Use Command File", "RUN_KOB97 (2)", A.with_file(8).with_grey(23)),
  item(5, 3, "|,~Edit Command File", "OPENTEXTFILE (\"kob97.ins\", 1)", A.with_file(8).with_grey(23)),
  item(5, 3, "~Open ListFile", "OPENTEXTFILE (\"kob97.lst\", 1)", A.with_file(8).with_grey(24)),
  item(5, 2, "~KOB-2002[GUI Control]", "RUN_KOB2K (1)", A.with_file(26).with_grey(30)),
  item(5, 3, "~Use Command File", "RUN_KOB2K (2)", A.with_file(26).with_grey(31)),
  item(5, 3, "~KOB-2002 direct", "RUN_KOB2K (3)", A.with_file(26).with_grey(31)),
  item(5, 3, "|,~Edit Command File", "OPENTEXTFILE (\"Kob2002.kob\", 1)", A.with_file(26).with_grey(31)),
  item(5, 3, "~Open ListFile", "OPENTEXTFILE (\"Kob2002.lst\", 1)", A.with_file(26).with_grey(32)),
  item(5, 2, "~KOB-2004[GUI Control]", "RUN_KOB2K (11)", A.with_file(28).with_grey(33)),
  item(5, 3, "~Use Command File", "RUN_KOB2K (12)", A.with_file(28).with_grey(34)),
  item(5, 3, "~KOB-2004 direct", "RUN_KOB2K (13)", A.with_file(28).with_grey(34)),
  item(5, 3, "|,~Edit Command File", "OPENTEXTFILE (\"Kob2004.kob\", 1)", A.with_file(28).with_grey(34)),
  item(5, 3, "~Open ListFile", "OPENTEXTFILE (\"Kob2004.lst\", 1)", A.with_file(28).with_grey(35)),

  // Refine
  item(6, 1, "&Refine[SHELXL-97]", "RUN_SHELXL97 (0)"),
  item(6, 2, "Set HKL File", "SET_REFIL_TYPE (status, 0)"),
  item(6, 2, "|,Open SHELXL.LST", "OPENTEXTFILE (\"shelxl.lst\", 4)"),
  item(6, 2, "Open INS File", "OPENTEXTFILE (slot 6, 2)"),
  item(6, 2, "Open RES File", "OPENTEXTFILE (slot 7, 3)"),
  item(6, 2, "|,Restore Backup", "RESTOREBACKUP", A.and_need(maintain_backup)),
  item(6, 2, "|,CRYSTALS", "RUN_CRYSTALS", A.with_slot(14)),
  item(6, 2, "JANA2000", "RUN_JANA2000", A.with_slot(24)),
  item(6, 2, "XTAL 3.7.2[Import SHELX]", "RUN_XTAL", A.with_slot(25, 29)),
  item(6, 3, "XTAL 3.7 Manual", "RUN_XTAL", A.with_slot(25, 29)),
  item(6, 3, "AutoView ListFile", "RUN_XTAL", A.with_slot(25, 29).with_grey(40), ItemKind::checked),
  item(6, 3, "Open ListFile", "RUN_XTAL", A.with_slot(25, 29)),
  item(6, 3, "|,~Edit CommandFile", "RUN_XTAL", A.with_slot(25, 29).with_grey(28)),
  item(6, 3, "~Run CommandFile,|", "RUN_XTAL", A.with_slot(25, 29).with_grey(28)),

  // Maps
  item(7, 1, "&Maps[&FOURIER MAP[Slant Plane]]", "RUN_FOURIER"),
  item(7, 3, "FFT", "RUN_FFT"),
  item(7, 2, "&CONTOUR", "RUN_CONTOR"),
  item(7, 2, "&RHOSCOPE", "LAUNCHSYSTEMPROGRAM (9)"),
  item(7, 2, "|,&DODUVU", "RUN_HYDEX"),
  item(7, 2, "CALC-&OH", "RUN_HYDROGEN"),

  // Graphics
  item(8, 1, "&Graphics[CAMERON]", "RUN_CAMERON"),
  item(8, 2, "~ELLVIEW3", "RUN_ELLVIEW", A.with_grey(3)),
  item(8, 2, "PLUTON", "RUN_PLATON (3)"),
  item(8, 2, "~POLYVIEW", "RUN_POLYVIEW", A.with_grey(4)),
  item(8, 2, "Raster3D", "RUN_RASTEP"),
  item(8, 2, "|,~SCHAKAL", "RUN_SCHAKAL", A.with_grey(5)),
  item(8, 2, "~RasMOL", "RUN_RASMOL", A.with_grey(6)),
  item(8, 2, "MERCURY", "RUN_MERCURY", A.with_slot(22)),
  item(8, 2, "|,~POV-Ray", "RUN_POVRAY", A.with_grey(7)),
  item(8, 2, "~GraphicsViewer", "LAUNCHSYSTEMPROGRAM (7)", A.with_grey(8)),
  item(8, 2, "~VRML-Viewer", "LAUNCHSYSTEMPROGRAM (8)", A.with_grey(9)),

  // Analyse
  item(9, 1, "A&nalyse[GEOM]", "RUN_GEOM"),
  item(9, 2, "PARST", "RUN_PARST"),
  item(9, 2, "PLATON[Graphical Menu]", "RUN_PLATON (2)"),
  item(9, 3, "Command Line", "RUN_PLATON (1)"),
  item(9, 3, "|,Addsym", "RUN_PLATON (20)"),
  item(9, 3, "Asym", "RUN_PLATON (22)"),
  item(9, 3, "Calc(full)", "RUN_PLATON (30)"),
  item(9, 3, "Cif", "RUN_PLATON (51)"),
  item(9, 3, "FCF-Valid (Laue)", "RUN_PLATON (44)"),
  item(9, 3, "FCF-Valid (Bijvoet)", "RUN_PLATON (46)"),
  item(9, 3, "Geometry", "RUN_PLATON (31)"),
  item(9, 3, "Hbonds", "RUN_PLATON (34)"),
  item(9, 3, "Inter", "RUN_PLATON (33)"),
  item(9, 3, "Intra", "RUN_PLATON (32)"),
  item(9, 3, "Newsym", "RUN_PLATON (21)"),
  item(9, 3, "Squeeze", "RUN_PLATON (42)"),
  item(9, 3, "Solv", "RUN_PLATON (40)"),
  item(9, 3, "Spgr", "RUN_PLATON (52)"),
  item(9, 3, "Tables", "RUN_PLATON (50)"),
  item(9, 3, "Tma", "RUN_PLATON (36)"),
  item(9, 3, "|,Cleanup Files", "RUN_PLATONDELETE"),
  item(9, 3, "Open LPS File", "RUN_VIEWLPS"),
  item(9, 3, "Open CHK File", "OPENTEXTFILE (\"platon.chk\", 2)"),
  item(9, 3, "Open FCK File", "OPENTEXTFILE (\"platon.fck\", 2)"),
  item(9, 3, "|,Kill Platon", "RUN_KILLPLATON"),
  // Present without Mogul too: its advice says where it goes, and Auto Check shows an earlier search's
  // results with the suite's GEOMCHECK.
  item(9, 2, "|,Mogul Check[Mogul GUI]", "RUN_MOGUL (1)"),
  item(9, 3, "Auto Check", "RUN_MOGUL (2)"),
  item(9, 2, "|,TLS Analysis[THMA11]", "RUN_THMA (11)"),
  item(9, 3, "THMA14", "RUN_THMA (14)"),
  item(9, 3, "|,CIF input", "RUN_THMA (0)"),
  item(9, 2, "|,IDEAL", "RUN_IDEAL"),
  item(9, 2, "SYMMOL", "RUN_SYMMOL"),
  item(9, 2, "VOLCAL", "RUN_VOLCAL"),
  item(9, 2, "|,WTANAL", "RUN_WTANAL"),
  item(9, 2, "R-Tensor", "RUN_RTENSOR"),
  // The suite draws the data plots itself: the item does not wait for an outside plotting program.
  item(9, 2, "Data Plots", "FCFGRAPH1"),
  item(9, 2, "|,Open ListFile[*]", "", A.and_need(dynamic_menus), ItemKind::dynamic, 1),
  item(9, 2, "|,Open ListFile", "OPENLISTFILE", A.and_need(static_menus)),

  // Publish
  item(10, 1, "&Publish[CIF &TABLES]", "RUN_VOVERI"),
  item(10, 2, "&Create CIF[ARCHIVE]", "RUN_CIF_ARCHIVE"),
  item(10, 3, "ACTA-C", "RUN_CIF_DOC"),
  item(10, 3, "CCDC", "RUN_CIF_DEP"),
  item(10, 3, "DIFRAC", "RUN_DIFRAC"),
  item(10, 2, "&Open CIF[*]", "", A.and_need(dynamic_menus), ItemKind::dynamic, 3),
  item(10, 2, "&Open CIF", "OPENCIF", A.and_need(static_menus)),
  item(10, 2, "&enCIFer", "RUN_ENCIFER", A.with_slot(23)),
  item(10, 2, "&Validate CIF[&Check Syntax]", "RUN_CIF_CHECKER"),
  item(10, 3, "&IUCr Validate", "RUN_IUCRVAL"),
  item(10, 3, "&Platon Validate", "RUN_PLATON (53)"),
  item(10, 3, "~&WEB CheckCIF", "USEURL (CheckCIF_URL)", A.with_grey(12)),
  item(10, 3, "|,FCF-Validate (Laue)", "RUN_PLATON (44)"),
  item(10, 3, "FCF-Validate (Bijvoet)", "RUN_PLATON (46)"),
  item(10, 2, "~&Submit CIF", "LAUNCHSYSTEMPROGRAM (4)", A.with_grey(13)),
  item(10, 2, "|,~&WordProcessor", "RUN_WPROCESSOR", A.with_grey(10)),
  item(10, 2, "~&PostScriptView", "RUN_PSVIEW", A.with_grey(11)),

  // Help
  item(11, 1, "&Help[About Orvex]", "ABOUTORVEX"),
  item(11, 2, "Orvex Installation", "ORVEX_INSTALLATION"),
  item(11, 2, "|,Orvex HTML Manual", "ORVEX_HTML_MANUAL"),
  item(11, 2, "Reference Manuals[*]", "", A.and_need(dynamic_menus), ItemKind::dynamic, 2),
  item(11, 2, "Reference Manuals", "OPENMANUAL", A.and_need(static_menus)),
  item(11, 2, "Orvex Documentation", "OPENORVEXDOCUMENT"),
  item(11, 2, "Check for Updates", "CHECK_FOR_UPDATES"),
  item(11, 2, "Help on SHELX97", "", A, ItemKind::help),
  item(11, 2, "|,~Orvex Web Site[Home Page]", "USEURL (Home_URL)", A.with_grey(12)),
  item(11, 3, "FAQ Page", "USEURL (FAQ_URL)"),
  item(11, 3, "Bug Reports", "USEURL (Bug_URL)"),
  item(11, 2, "Useful Web Links[CCDC Home Page]", "USEURL (CCDC_URL)"),
  item(11, 3, "CCP14 Orvex Tutorial", "USEURL (CCP14_URL)"),
  item(11, 3, "CRYSTALS Home Page", "USEURL (CRYSTALS_URL)"),
  // IrfanView, the picture viewer of the Windows suite, has no Linux build; Raster3D, which renders the
  // suite's ellipsoid plots here, takes its place among the links.
  item(11, 3, "Raster3D Home Page", "USEURL (RASTER3D)"),
  item(11, 3, "IUCr Journals Online", "USEURL (IUCr_URL)"),
  item(11, 3, "JANA2000 Home Page", "USEURL (JANA_URL)"),
  item(11, 3, "PLATON Home Page", "USEURL (PLATON_URL)"),
  item(11, 3, "SHELX Home Page", "USEURL (SHELX_URL)"),
  item(11, 3, "SINCRIS Home Page", "USEURL (SINCRIS_URL)"),
  item(11, 3, "KOBWARE Home Page", "USEURL (KOB_URL)"),
  item(11, 3, "XTAL 3.7 Home Page", "USEURL (XTAL_URL)"),
  item(11, 2, "|,RSC References", "OPENTEXTFILE (FILEPATH \"refsrsc.txt\", 2)"),
  item(11, 2, "ACS References", "OPENTEXTFILE (FILEPATH \"refsacs.txt\", 2)"),
  item(11, 2, "Acta_C References", "OPENTEXTFILE (FILEPATH \"refsacta.txt\", 2)"),
};
// clang-format on

constexpr std::array<std::string_view, menu_count + 1> titles = {
    "", "File", "Model", "Data", "Absorb", "Solve", "Refine", "Maps", "Graphics", "Analyse", "Publish", "Help"};

// Slot 0 means that the row asks for no program, so it passes before the table is indexed. Any
// other slot passes when its entry holds something other than blanks; whether the file named there
// exists is not tested.
bool slot_set(int slot) { return slot == 0 || !xtalmath::is_blank(EXTERNAL_PROGRAM_TABLE[slot]); }

// Routines of the shell that serve items already. The others arrive with their subsystems.
std::map<std::string, std::function<void()>, std::less<>> make_builtins() {
  // Each key has to equal the routine text of its row character for character, including the blank
  // before the bracket. A mismatch still compiles and only shows when the item is chosen, as the
  // call then ends in not_in_build. The std::less<> comparator lets builtin_routine search with a
  // string_view without building a string first.
  std::map<std::string, std::function<void()>, std::less<>> b;
  b["F_EDIT"] = [] { F_EDIT(); };
  b["CHANGE_TO_NEW_DIRECTORY"] = [] { CHANGE_TO_NEW_DIRECTORY(); };
  // No row of the items table carries this label, nor ORVEXPLOT or WIN_PRINT below. They are
  // reached by handing the label itself to run_menu_routine or builtin_routine.
  b["CHANGE_TO_NEW_STRUCTURE"] = [] { CHANGE_TO_NEW_STRUCTURE(); };
  b["GET_NEW_COMPID"] = [] { GET_NEW_COMPID(); };
  b["DELETE_FILE"] = [] { DELETE_FILE(); };
  // Project files and listings of the structure folder, opened in the editor.
  const std::pair<const char*, int> project_files[] = {
      {"merak.master", 2}, {"SHELXS86.INS", 2}, {"PATSEE.INS", 2},  {"kob92.ins", 1},   {"kob92.lst", 1},
      {"kob97.ins", 1},    {"kob97.lst", 1},    {"Kob2002.kob", 1}, {"Kob2002.lst", 1}, {"Kob2004.kob", 1},
      {"Kob2004.lst", 1},  {"shelxl.lst", 4},   {"platon.chk", 2},  {"platon.fck", 2}};
  // Builds the label from the file name and the mode, so {"kob92.ins", 1} becomes OPENTEXTFILE
  // ("kob92.ins", 1). The mode is part of the key: changing it here without changing the row, or
  // the other way round, breaks the match.
  for (const auto& [file, mode] : project_files) {
    // The closure takes its own copies of the name and the mode. It is called long after this
    // function has returned, when the local array and the loop variables no longer exist.
    const std::string name = file;
    const int m = mode;
    b["OPENTEXTFILE (\"" + name + "\", " + std::to_string(m) + ")"] = [name, m] { OPENTEXTFILE(name, m); };
  }
  // "slot 6" is only label text here and is not parsed. The file name is read from FILE_NAME_TABLE
  // when the item is chosen, so the item follows the entry of the moment although the map is built
  // once.
  b["OPENTEXTFILE (slot 6, 2)"] = [] { OPENTEXTFILE(std::string(short_name(FILE_NAME_TABLE[file_slot::ins])), 2); };
  b["OPENTEXTFILE (slot 7, 3)"] = [] { OPENTEXTFILE(std::string(short_name(FILE_NAME_TABLE[file_slot::res])), 3); };
  // FILEPATH is applied inside the closure, at the time of the call and not while the map is
  // built. The label keeps the word FILEPATH because the rows of the reference lists in the Help
  // menu spell it that way.
  for (const char* file : {"refsrsc.txt", "refsacs.txt", "refsacta.txt"}) {
    const std::string name = file;
    b["OPENTEXTFILE (FILEPATH \"" + name + "\", 2)"] = [name] { OPENTEXTFILE(FILEPATH(name), 2); };
  }
  // Opens the file named in the current reflection slot. With a blank slot the choice made through
  // SET_REFIL_TYPE has to fill it first, and the same slot is then read again for the name to
  // open.
  b["OPEN_HKL_FILE"] = [] {
    if (xtalmath::is_blank(FILE_NAME_TABLE[file_slot::current_reflection_file])) {
      // No current reflection file yet: it is chosen first, and only a completed choice opens it.
      int status = 0;
      SET_REFIL_TYPE(status, 0);
      // Both tests are needed before the name is used: a nonzero status stops the opening, and so
      // does a slot that is still blank although the status is 0. Without the second test an empty
      // name would reach OPENTEXTFILE.
      if (status != 0 || xtalmath::is_blank(FILE_NAME_TABLE[file_slot::current_reflection_file])) return;
    }
    OPENTEXTFILE(std::string(short_name(FILE_NAME_TABLE[file_slot::current_reflection_file])), 2);
  };
  // The call needs a variable for its status, but nothing follows the choice here, so the result
  // is dropped. OPEN_HKL_FILE makes the same call and does depend on it.
  b["SET_REFIL_TYPE (status, 0)"] = [] {
    int status = 0;
    SET_REFIL_TYPE(status, 0);
  };
  // The row names two routines in one label, and the whole text with its comma is a single key.
  // The label is not split at the comma, so a combined label needs an entry of its own that makes
  // the calls in the order named.
  b["UPDATEMAINMENU, UPDATEMANUALSMENU"] = [] {
    UPDATEMAINMENU();
    UPDATEMANUALSMENU();
  };
  b["OVXSETPREFERENCES"] = [] { OVXSETPREFERENCES(); };
  b["ORVEXPLOT"] = [] { ORVEXPLOT(); };
  b["WIN_PRINT"] = [] { WIN_PRINT(); };
  b["DISPLAYSYSTEMAPPLICATIONS"] = [] { DISPLAYSYSTEMAPPLICATIONS(); };
  b["FUMI1"] = [] { FUMI1(); };
  b["OPENLISTFILE"] = [] { OPENLISTFILE(); };
  b["OPENCIF"] = [] { OPENCIF(); };
  b["OPENMANUAL"] = [] { OPENMANUAL(); };
  b["OPENORVEXDOCUMENT"] = [] { OPENORVEXDOCUMENT(); };
  // An empty result from program_or_advice means there is nothing to start, and the item ends
  // there. Otherwise the program is started detached, without arguments.
  b["CROMER"] = [] {
    if (const std::string program = program_or_advice("wcromer", "CROMER"); !program.empty())
      OVXSYSCALL1(program, std::vector<std::string>{}, start_detached);
  };
  // The path is taken from the table when the item is chosen, so a later change of the entry takes
  // effect without rebuilding the map. It is trimmed because blanks around it would become part of
  // the program name.
  b["RUN_SADABS"] = [] {
    OVXSYSCALL1(std::string(xtalmath::trim(EXTERNAL_PROGRAM_TABLE[program_slot::Sadabs])), std::vector<std::string>{},
                start_detached);
  };
  b["CHECK_FOR_UPDATES"] = [] {
    if (const std::string program = program_or_advice("ovxsys01", "OVXSYS01 (the update checker)"); !program.empty())
      OVXSYSCALL1(program, std::vector<std::string>{"ORVEX"}, start_detached);
  };
  // Web pages open with the desktop's handler; a blank address falls back to the built-in one.
  auto open_link = [](int n) {
    std::string address(xtalmath::trim(WEB_LINK_TABLE[n]));
    if (address.empty()) address = default_web_link(n);
    // When the table entry and the built-in address are both empty, the item does nothing and the
    // desktop is not called.
    if (!address.empty()) open_with_desktop(address);
  };
  // Link numbers start at 1 and run up to and including keyed, and web_link_key supplies the word
  // that stands between the brackets of the label. The closure holds its own copy of n, so each
  // key keeps its number after the loop has moved on.
  for (int n = 1; n <= WebLinkTable::keyed; ++n)
    b["USEURL (" + std::string(web_link_key(n)) + ")"] = [open_link, n] { open_link(n); };
  // This key is tied to its link by name and not through web_link_key. Assigning after the loop
  // also means that this binding wins should the loop have produced the same key.
  b["USEURL (Bug_URL)"] = [open_link] { open_link(web_link::ProblemReport); };
  // The address is fixed here and does not pass through WEB_LINK_TABLE, so an entry in that table
  // cannot redirect this item.
  b["USEURL (RASTER3D)"] = [] { open_with_desktop("http://skuld.bmsc.washington.edu/raster3d/"); };
  b["ORVEX_INSTALLATION"] = [] {
    // Notes of the user's own in the settings folder come first; else the ones installed with the help.
    std::string home(xtalmath::trim_right(PROJECT_STATE.home_folder));
    // The test for an empty string has to come first, since back() on an empty string is
    // undefined. A separator is added only where it is lacking, so "/a" and "/a/" both lead to
    // "/a/install_ovx.pdf".
    if (home.empty() || home.back() != '/') home += '/';
    const std::string own = home + "install_ovx.pdf";
    // The check is made at every choice, so a file put into the settings folder while the program
    // runs is picked up the next time.
    open_with_desktop(syskit::is_file(own) ? own : installation_notes_address());
  };
  b["ORVEX_HTML_MANUAL"] = [] {
    // A blank help folder ends the item before the web site option is looked at, so neither form
    // of the manual opens. The test also guarantees that the trimmed folder below has a last
    // character for back() to read.
    if (xtalmath::is_blank(PROJECT_STATE.help_folder)) return;
    // The web form goes through the normal dispatch, so a routine registered for that label takes
    // precedence here too. If no routine answers to the label, the message names the item as
    // "Orvex HTML Manual". The return keeps the local copy from opening as well.
    if (OPTION_FLAGS.on(option::UseWebSiteHelp)) {
      run_menu_routine("USEURL (Help_URL)", "Orvex HTML Manual");
      return;
    }
    std::string folder(xtalmath::trim_right(PROJECT_STATE.help_folder));
    if (folder.back() != '/') folder += '/';
    open_with_desktop(folder + "orvexhlp.htm");
  };
  return b;
}

// The map is built once, at the first lookup, so it does not depend on the order in which static
// objects of the program are initialised. It lives until the program ends, which is what lets
// builtin_routine hand out pointers into it.
std::map<std::string, std::function<void()>, std::less<>>& builtins() {
  static auto b = make_builtins();
  return b;
}

}  // namespace

// Menus are numbered from 1, and the empty entry at index 0 keeps number and index equal: 5 gives
// "Solve". Numbers outside 1 to menu_count, negative ones included, give an empty view. The titles
// are literals, so the returned view does not expire.
std::string_view menu_title(int menu) {
  return menu >= 1 && menu <= menu_count ? titles[static_cast<std::size_t>(menu)] : std::string_view{};
}

// The span shows the table itself, in menu order. A position in it is the index that
// menu_callback_id expects, so a caller that filters the rows has to keep the original position of
// each one.
std::span<const MenuItemSpec> main_menu_items() { return items; }

// Gives the number of the menu or, for certain submenus of menus 5 and 6, an id of their own.
// "~Use Command File" stands under four submenus of menu 5, so menu number and text do not tell
// these items apart, while the ids 51 to 54 do. The search walks backwards, so the rows of a
// submenu must directly follow the row that opens it.
int menu_callback_id(std::size_t n) {
  // Menu numbers start at 1, so 0 cannot be mistaken for the id of an existing item.
  if (n >= std::size(items)) return 0;
  const int menu = items[n].menu;
  if (menu != 5 && menu != 6) return menu;
  // The submenu an item belongs to is opened by the level-2 item at or above it.
  std::size_t top = n;
  while (top > 0 && items[top].level > 2 && items[top - 1].menu == menu) --top;
  // The climb can also end on the level 1 row that opens the menu. "|,PATTY" has no level 2 row
  // above it and stops at the row of "&Solve", so its id is plainly 5.
  if (items[top].level != 2) return menu;
  std::string_view text = items[top].text;
  // The markers come off in the order in which the table writes them, "|," before "~". Taken the
  // other way round, a text such as "|,~SCHAKAL" would keep its "~" and no opening could match at
  // the start.
  if (text.rfind("|,", 0) == 0) text.remove_prefix(2);
  if (!text.empty() && text.front() == '~') text.remove_prefix(1);
  // The "[" in each opening limits the match to a row that opens a submenu, and the name of its
  // first item may follow freely. For "~Edit Command File" under KOB-97 the climb reaches
  // "~KOB-97[GUI Control]", the "~" is dropped and the id is 52. Renaming such a row in the table
  // without changing it here makes its items fall back to the menu number.
  const std::pair<std::string_view, int> submenus[] = {
      {"KOB-92[", 51}, {"KOB-97[", 52}, {"KOB-2002[", 53}, {"KOB-2004[", 54}, {"XTAL 3.7.2[", 61}};
  for (const auto& [opening, id] : submenus)
    if (text.rfind(opening, 0) == 0) return id;
  // Submenus outside the list share the number of their menu: the items under SHELXD get 5.
  return menu;
}

// Decides whether a row appears in the menu at all; every condition it carries has to hold. The
// grey number is not looked at here. Options, tables and disk are read at each call, so an answer
// is good only until one of them changes.
bool item_present(const MenuItemSpec& item) {
  const Presence& p = item.presence;
  const bool teaching = PROJECT_STATE.teaching_use != 0;
  const bool dynamic = OPTION_FLAGS.on(option::UseDynamicMenus);
  // The field need is a set of bits, and each test looks at one of them. A row that lacks the bit
  // passes that test whatever the state is.
  if ((p.need & not_teaching) && teaching) return false;
  if ((p.need & local_mode) && PROJECT_STATE.local_mode == 0) return false;
  if ((p.need & maintain_backup) && !OPTION_FLAGS.on(option::MaintainBackup)) return false;
  // This test and the next exclude each other, which lets the table hold two rows for one place:
  // "|,Open ListFile[*]" appears with dynamic menus and "|,Open ListFile" without them. A row
  // carrying both bits would not appear under either setting.
  if ((p.need & dynamic_menus) && !dynamic) return false;
  if ((p.need & static_menus) && dynamic) return false;
  if ((p.need & dplot_found) && xtalmath::is_blank(EXTERNAL_PROGRAM_TABLE[program_slot::Dplot])) return false;
  // Both slots must pass, and 0 counts as passed. The XTAL rows ask for 25 and 29 and vanish as
  // soon as either entry is blank.
  if (!slot_set(p.slot) || !slot_set(p.slot2)) return false;
  // Stricter than the slots above: the entry must be filled and must also name an existing file. A
  // path left behind after its program was removed hides the row here, whereas it would satisfy
  // slot_set. The test goes to the disk at each call.
  if (p.file_slot != 0) {
    const std::string path(xtalmath::trim(EXTERNAL_PROGRAM_TABLE[p.file_slot]));
    if (path.empty() || !syskit::is_file(path)) return false;
  }
  return true;
}

// Reduces a table text to the bare item text, without nesting and markers but with its "&" kept.
// The first row of a menu or submenu also carries the titles that it opens, so "&Data[Serial
// Detectors[XCAD4]]" gives "XCAD4" and "|,&SYSTEM[&Applications]" gives "&Applications".
std::string menu_item_key(std::string_view text) {
  // The innermost item: the text after the last "[" of the nesting, up to its "]".
  std::string_view inner = text;
  // The last "[" starts the innermost part, and the first "]" after it ends that part, which
  // leaves out the closing brackets of the outer levels. A text without "[" is used whole, and a
  // missing "]" lets the part run to the end.
  if (const auto open = inner.find_last_of('['); open != std::string_view::npos) {
    inner = inner.substr(open + 1);
    if (const auto close = inner.find(']'); close != std::string_view::npos) inner = inner.substr(0, close);
  }
  // Trimming comes before the marker tests, because these look only at the very start and end of
  // the text. It also removes the trailing blank that "~HTML-&BROWSER " carries in the table.
  std::string key(xtalmath::trim(inner));
  // The separator stands outside the other markers, so it has to go first: "|,~&Terminal" becomes
  // "~&Terminal", and the loop below then leaves "&Terminal".
  if (key.rfind("|,", 0) == 0) key.erase(0, 2);
  // A separator may also follow the text, as in "~Run CommandFile,|". The length test comes first
  // because size() - 2 is unsigned and would wrap round for a key shorter than two characters.
  if (key.size() >= 2 && key.compare(key.size() - 2, 2, ",|") == 0) key.resize(key.size() - 2);
  while (!key.empty() && (key.front() == '~' || key.front() == '#')) key.erase(0, 1);
  // The second trim takes away blanks that stood between a removed marker and the text and only
  // now lie at the edge.
  return std::string(xtalmath::trim(key));
}

// Turns the key into plain text by dropping every "&", wherever it stands: "~E-&MAIL" becomes
// "E-MAIL". As the access letter is lost, the result no longer equals the key.
std::string menu_item_name(std::string_view text) {
  std::string name = menu_item_key(text);
  std::erase(name, '&');
  return name;
}

// Looks for the whole label, with case and blanks counting, and gives null when there is none. The
// pointer leads into the map that builtins keeps, so the caller does not own it and need not copy
// the routine before calling it.
const std::function<void()>* builtin_routine(std::string_view label) {
  auto& b = builtins();
  const auto it = b.find(label);
  return it == b.end() ? nullptr : &it->second;
}

// Asks the same two sources as run_menu_routine without running anything, so true means that the
// label would not end in not_in_build. The two functions have to be changed together if a further
// source is added.
bool routine_available(std::string_view label) {
  return find_menu_routine(label) != nullptr || builtin_routine(label) != nullptr;
}

void not_in_build(std::string_view name) {
  OVXINFOMESSAGE(std::string(name) + "%nlThis module is not part of this build yet.");
}

// Runs the routine that belongs to a label. Registered routines are asked first, so registering a
// label that also has a built-in entry replaces that entry. The label alone selects the routine;
// the name serves only for the message shown when neither source knows it.
void run_menu_routine(std::string_view label, std::string_view name) {
  if (const MenuRoutine* found = find_menu_routine(label)) {
    auto routine = *found;  // a copy: the routine may register others while it runs
    routine();
    return;
  }
  // This routine is called in place, without a copy, because the built-in map gets no further
  // entries once it has been built.
  if (const auto* routine = builtin_routine(label)) {
    (*routine)();
    return;
  }
  not_in_build(name);
}

}  // namespace orvex::detail
