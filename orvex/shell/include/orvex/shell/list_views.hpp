// Windows that list the files of one kind (listings, CIFs, reference manuals, documents) with their
// date, time and size, and open a file on a double click.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orvex {

// Analyse > "Open ListFile": the *.lst files of the structure folder; a double click opens one in the editor.
void OPENLISTFILE();
// Publish > "&Open CIF": the *.cif files; opened in the editor or, when chosen, in enCIFer.
void OPENCIF();
// Help > "Reference Manuals" and "Orvex Documentation": the files of the manuals and documents folders,
// opened with the desktop's handler.
void OPENMANUAL();
void OPENORVEXDOCUMENT();

// The list-view callbacks (a double click on a row) and the web button of the manuals. 2.
int CB_OLIST();
int CB_OCIF();
int CB_OMAN();
int CB_ODOC();
int CB_IUCR();

// The rows of an opener's list: entry 0 the column titles, then one per file ("|NAME|date|time|size").
enum class ListKind { listings, cifs, manuals, documents };
struct ListViewContent {
  std::vector<std::string> names;  // the sorted names the callbacks open (upper case)
  std::vector<std::string> items;  // titles, then one item per name
};
ListViewContent list_view_content(ListKind kind);

// The CIF window's choice, kept while the program runs: 1 opens CIFs in the text editor (the start),
// 0 in enCIFer.
int& cif_opens_in_editor();

}  // namespace orvex
