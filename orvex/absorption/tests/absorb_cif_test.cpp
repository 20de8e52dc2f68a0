// absorb.cif in its two forms: the shape form of the spherical and cylindrical correction, and the form
// made from PLATON's listing.
#include <gtest/gtest.h>

#include <string>

#include "orvex/absorption/absorb_cif.hpp"
#include "orvex_test/temp_folder.hpp"

namespace {

// Gives the text exactly width characters: short text gets blanks on the right and longer text is
// cut. The expected strings need this because fields are compared with their trailing blanks.
std::string pad(std::string text, std::size_t width) {
  text.resize(width, ' ');
  return text;
}

// The name sits in an 80-character field, so abc gives 5 + 80 characters and the newline.
const std::string data_line = "data_" + pad("abc", 80) + "\n";

TEST(AbsorbCif, ShapeFormLayout) {
  // The order is type, T min, T max, T ave, mu, radius. The numbers all differ, so a swapped pair
  // fails.
  orvex::ShapeCifValues values{"cylinder", 0.2345, 0.6789, 0.45, 1.234, 0.15};
  const std::string text = orvex::shape_absorb_cif_text("abc", values);
  const std::string expected = "\n" + data_line + pad("_exptl_absorpt_correction_type", 33) + pad("cylinder", 80) +
                               "\n_exptl_absorpt_process_details\n;\n"
                               "Interpolation using  Int.Tab. Vol. C (1992) p. 523,Tab. 6.3.3.3\n"
                               "for values of muR in the range 0-2.5, and Int.Tab. Vol.II (1959)\n"
                               "p.302; Table 5.3.6 B for muR in the range 2.6-10.0.\n";
  ASSERT_EQ(text.substr(0, expected.size()), expected);
  // The tail starts at the semicolon that closes the text block. Each number takes eight columns,
  // with four decimals except for mu, which has three.
  const std::string tail =
      ";\n" + pad("_exptl_absorpt_correction_T_min", 31) + "  0.2345\n" + pad("_exptl_absorpt_correction_T_max", 31) +
      "  0.6789\n" + pad("_exptl_absorpt_correction_T_ave", 31) + "  0.4500\n" +
      pad("_exptl_absorpt_coefficient_mu", 31) + "   1.234\n" + pad("_exptl_crystal_size_rad", 31) + "  0.1500\n";
  // Stops on a short text, where the unsigned difference below would wrap round and make substr
  // throw.
  ASSERT_GE(text.size(), tail.size());
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
  // Five text lines between the semicolons.
  const auto open = text.find("\n;\n"), close = text.rfind("\n;\n");
  int lines = 0;
  // open + 3 is the first character after the opening semicolon line, and close is the newline
  // ending the last text line, hence <=. The count covers the two lines whose wording is not
  // compared.
  for (auto i = open + 3; i <= close; ++i) lines += text[i] == '\n';
  EXPECT_EQ(lines, 5);
}

TEST(AbsorbCif, PlatonListingItemsInListingOrder) {
  orvex_test::TempFolder folder;
  // Columns: the T values in 23-31, mu after ":: mu =" in 8-16, T(min) pair in 9-15 and 26-32.
  const std::string face_columns = "        ";  // columns 31-38
  // Two of the four face rows survive: row 1 gives 1 -1 0, and row 3 gives -3 0 1 because -2.50
  // rounds away from zero. Row 2 has a word in place of a number. The distance follows the blanks,
  // from column 39.
  folder.write("platon.lst",
               "Some header line\n"
               "\n"
               ":: Min  Transmission  0.4321\n"
               ":: mu = 1.2340  mm-1\n"
               "T(min) = 0.4000  T(max)=  0.9000\n" +
                   pad(" MULABS - Empirical Correction", 57) + "Multi-Scan correction after Blessing\n" +
                   "  CRYSTAL FACE DEFINING DATA\n"
                   "\n"
                   "    1     1.00   -1.00    0.00" +
                   face_columns + "      0.125\n" +
                   "    2    -0.50    2.49  bad   \n"
                   "    3    -2.50    0.00    1.00" +
                   face_columns + "     0.2000\n" +
                   // An index beyond any integer field (a damaged listing) is no face.
                   "    4  9.9E95    0.00    1.00" + face_columns + "     0.3000\n" +
                   "  Points of intersection follow\n"
                   ":: Max  Transmission  0.8765\n");
  const std::string text = orvex::platon_absorb_cif_text(folder / "platon.lst", "abc");
  // T_min appears twice because items are written as they are met. The method words start at
  // column 58 of the MULABS line and come back in lower case. A line of one blank follows the last
  // face.
  const std::string expected =
      "\n" + data_line + pad("_exptl_absorpt_correction_T_min", 32) + "  0.4321\n" +
      pad("_exptl_absorpt_coefficient_mu", 32) + "  1.2340\n" + pad("_exptl_absorpt_correction_T_min", 32) +
      "  0.4000\n" + pad("_exptl_absorpt_correction_T_max", 32) + "  0.9000\n" +
      pad("_exptl_absorpt_correction_type", 32) + pad("multi-scan", 80) + "\n" + "_exptl_absorpt_process_details\n;\n" +
      pad("multi-scan correction after blessing", 52) + "\n;\n" +
      "loop_\n_exptl_crystal_face_index_h\n_exptl_crystal_face_index_k\n_exptl_crystal_face_index_l\n"
      "_exptl_crystal_face_perp_dist\n"
      "   1  -1   0  0.1250\n"
      "  -3   0   1  0.2000\n"
      " \n" +
      pad("_exptl_absorpt_correction_T_max", 32) + "  0.8765\n";
  EXPECT_EQ(text, expected);
}

TEST(AbsorbCif, ListingWithoutMethodIsASphere) {
  orvex_test::TempFolder folder;
  folder.write("platon.lst", "nothing of interest\n");
  EXPECT_EQ(orvex::platon_absorb_cif_text(folder / "platon.lst", "abc"),
            "\n" + data_line + pad("_exptl_absorpt_correction_type", 32) + pad("sphere", 80) + "\n");
  // A missing listing leaves nothing to write.
  EXPECT_EQ(orvex::platon_absorb_cif_text(folder / "none.lst", "abc"), "");
}

TEST(AbsorbCif, DifabsReferenceAndGaussianSampling) {
  orvex_test::TempFolder folder;
  folder.write("platon.lst",
               "Correction with the DIFABS strategy\n"
               "unrelated\n"
               "  Ref: Walker, N. & Stuart, D. (1983). Acta Cryst. A39, 158-166.\n"
               " 512 Sampling Points on a Gaussian grid of order 8 in all three directions\n");
  const std::string text = orvex::platon_absorb_cif_text(folder / "platon.lst", "abc");
  EXPECT_NE(text.find(pad("_exptl_absorpt_correction_type", 32) + pad("refdelf", 80) + "\n"), std::string::npos);
  // The reference keeps its capitals and is found although an unrelated line separates it from the
  // DIFABS line.
  EXPECT_NE(text.find(";\n" + pad("  Ref: Walker, N. & Stuart, D. (1983). Acta Cryst. A39, 158-166.", 132) + "\n;\n"),
            std::string::npos);
  const std::string sampling = " 512 sampling points on a gaussian grid of order 8 in all three directions";
  // The sampling line is lower-cased and cut to 46 characters before " was used" is added.
  EXPECT_NE(text.find(";\n" + pad(sampling.substr(0, 46) + " was used", 132) + "\n;\n"), std::string::npos);
  // Once a method is found, the sphere fallback must not appear.
  EXPECT_EQ(text.find("sphere"), std::string::npos);
}

}  // namespace
