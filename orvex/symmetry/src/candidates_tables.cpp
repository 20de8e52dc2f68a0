#include "orvex/symmetry/candidates.hpp"

#include <algorithm>
#include <bit>
#include <initializer_list>

#include "xtalmath/text.hpp"

// The candidate tables of the crystal systems: for every combination of holding reflection conditions
// that a space-group type (in any setting of the conventional cell) produces, the groups with exactly those
// conditions. Keys are sets of flag positions; "NS" marks a non-standard setting.

namespace orvex {

namespace {

using Key = std::uint64_t;

constexpr Key bits(std::initializer_list<int> positions) {
  Key key = 0;
  for (int p : positions) key |= Key{1} << (p - 1);
  return key;
}

// The cubic conditions on hhl, hkh and hkk (27, 29, 31) and the d-glide ones (28, 30, 32), each set as a
// whole, have bits of their own above the 28 flag positions.
constexpr Key cubic_c_bit = Key{1} << 40;
constexpr Key cubic_d_bit = Key{1} << 41;

struct CandidateRow {
  Key key;
  std::string_view line;
  std::string_view continuation;
};

constexpr CandidateRow monoclinic_rows[] = {
    {bits({}), "   P 2 (3)   P m (6)   P 2/m (10)", ""},                       // 1
    {bits({2}), "   P 21 (4)   P 21/m (11)", ""},                              // 2
    {bits({7}), "   P a (NS 7 = 2007)   P 2/a (NS 13 = 2013)", ""},            // 3
    {bits({2, 7}), "   P 21/a (NS 14 = 2014)", ""},                            // 4
    {bits({8}), "   P c (7)   P 2/c (13)", ""},                                // 5
    {bits({2, 8}), "   P 21/c (14)", ""},                                      // 6
    {bits({9}), "   P n (NS 7 = 1007)   P 2/n (NS 13 = 1013)", ""},            // 7
    {bits({2, 9}), "   P 21/n (NS 14 = 1014)", ""},                            // 8
    {bits({4, 7, 12, 15}), "   C 2 (5)   C m (8)   C 2/m (12)", ""},           // 9
    {bits({4, 7, 8, 9, 12, 15}), "   C c (9)   C 2/c (15)", ""},               // 10
    {bits({6, 8, 11, 13}), "   A 2 (NS 5)   A m (NS 8)   A 2/m (NS 12)", ""},  // 11
    // A-centring gives hk0: k = 2n only; with the n-glide h0l: h, l = 2n. (Listing hk0: h = 2n as well
    // would make every A n and A 2/n data set a no-hit.)
    {bits({6, 7, 8, 9, 11, 13}), "   A n (NS 9)   A 2/n (NS 15)", ""},         // 12
    {bits({6, 9, 12, 16}), "   I 2 (NS 5)   I m (NS 8)   I 2/m (NS 12)", ""},  // 13
    {bits({6, 7, 8, 9, 12, 16}), "   I a (NS 9)   I 2/a (NS 15)", ""},         // 14
};
constexpr CandidateRow tetragonal_rows[] = {
    {bits({}), "   P 4 (75)   P -4 (81)   P 4/m (83)   P 4 2 2(89)   P 4 m m (99)",
     "   P -4 2 m (111)      P -4 m 2 (115)     P 4/m m m (123)"},                    // 1
    {bits({2}), "   P 4 21 2 (90) P -4 21 m (113)", ""},                              // 2
    {bits({3}), "   P 4 2 (77)   P 42/m (84)   P 42 2 2 (93)", ""},                   // 3
    {bits({2, 3}), "   P 42 21 2 (94)", ""},                                          // 4
    {bits({3, 20}), "   P 41 (76)   P 43 (78)   P 41 2 2 (91)   P 43 2 2 (95)", ""},  // 5
    {bits({2, 3, 20}), "   P 41 21 2 (92)   P 43 21 2 (96)", ""},                     // 6
    {bits({3, 27}), "   P 42 m c (105)   P -4 2 c (112)   P 42/m m c (131)", ""},     // 7
    {bits({2, 3, 27}), "   P -4 21 c (114)", ""},                                     // 8
    {bits({4}), "   P 4 b m (100)   P -4 b 2 (117)   P 4/m b m (127)", ""},           // 9
    {bits({3, 4, 27}), "   P 42 b c (106)   P 42/m b c (135)", ""},                   // 10
    {bits({5}), "   P 42 c m (101)   P -4 c 2 (116)   P 42/m c m (132)", ""},         // 11
    {bits({5, 27}), "   P 4 c c (103)   P 4/m c c (124)", ""},                        // 12
    {bits({6}), "   P 42 n m (102)   P -4 n 2 (118)   P 42/m n m (136)", ""},         // 13
    {bits({6, 27}), "   P 4 n c (104)   P 4/m n c (128)", ""},                        // 14
    {bits({12}), "   P 4/n (85)   P 4/n m m (129)", ""},                              // 15
    {bits({3, 12}), "   P 42/n (86)", ""},                                            // 16
    {bits({3, 12, 27}), "   P 42/n m c (137)", ""},                                   // 17
    {bits({4, 12}), "   P 4/n b m (125)", ""},                                        // 18
    {bits({3, 4, 12, 27}), "   P 42/n b c (133)", ""},                                // 19
    {bits({5, 12}), "   P 42/n c m (138)", ""},                                       // 20
    {bits({5, 12, 27}), "   P 4/n c c (130)", ""},                                    // 21
    {bits({6, 12}), "   P 42/n n m (134)", ""},                                       // 22
    {bits({6, 12, 27}), "   P 4/n n c (126)", ""},                                    // 23
    {bits({6, 9, 12, 16, 27}), "   I 4 (79)   I -4 (82)   I 4/m (87)   I 4 2 2 (97)",
     "   I 4 m m (107)   I -4 2 m (121)   I 4/m m m (139)   I -4 m 2 (119)"},                     // 24
    {bits({6, 9, 12, 16, 20, 27}), "   I 41 (80)   I 41 2 2 (98)", ""},                           // 25
    {bits({6, 9, 12, 16, 20, 27, 28}), "   I 41 m d (109)   I -4 2 d (122)", ""},                 // 26
    {bits({4, 5, 6, 9, 12, 16, 27}), "   I 4 c m (108)   I -4 c 2 (120)   I 4/m c m (140)", ""},  // 27
    {bits({4, 5, 6, 9, 12, 16, 20, 27, 28}), "   I 41 c d (110)", ""},                            // 28
    {bits({6, 9, 10, 11, 12, 16, 20, 27}), "   I 41/a (88)", ""},                                 // 29
    {bits({6, 9, 10, 11, 12, 16, 20, 27, 28}), "   I 41/a m d (141)", ""},                        // 30
    {bits({4, 5, 6, 9, 10, 11, 12, 16, 20, 27, 28}), "   I 41/a c d (142)", ""},                  // 31
};
constexpr CandidateRow trigonal_hex_rows[] = {
    {bits({}), "   P 3 (143)   P -3 (147)   P 3 2 1 (150)   P 3 m 1 (156)",
     "   P -3 m 1 (164)   P 3 1 2 (149)   P 3 1 m (157)   P -3 1 m (162)"},  // 1
    {bits({2}), "   P 31 (144)   P 32 (145)   P 31 2 1 (152)   P 32 2 1 (154)",
     "   P 31 1 2 (151) P 32 1 2 (153)"},                                                       // 2
    {bits({1, 4}), "   P 3 1 c (159)   P -3 1 c (163)", ""},                                    // 3
    {bits({1, 5}), "   P 3 c 1 (158)   P -3 c 1 (165)", ""},                                    // 4
    {bits({2, 6}), "  R 3 (146)   R -3 (148)   R 3 2 (155)   R 3 m (160)   R -3 m (166)", ""},  // 5
    {bits({1, 2, 3, 5, 6}), "  R 3 c (161)   R -3 c (167)", ""},                                // 6
    {bits({2, 7}), "  R 3 (146)   R -3 (148)  R 3 2 (155)   R 3 m (160)   R -3 m (166)", ""},   // 7
    {bits({1, 2, 3, 5, 7}), "  R 3 c (161)   R -3 c (167)", ""},                                // 8
};
constexpr CandidateRow hexagonal_rows[] = {
    // P -6 2 m and P 6/m m m have no reflection conditions either; without them here no data set could
    // ever be given either group.
    {bits({}), "   P 6 (168)   P -6 (174)   P 6/m (175)   P 6 2 2 (177)   P 6 m m (183)",
     "   P -6 m 2 (187)   P -6 2 m (189)   P 6/m m m (191)"},                               // 1
    {bits({1}), "   P 63 (173)   P 63/m (176)   P 63 2 2 (182)", ""},                       // 2
    {bits({2}), "   P 62 (171)   P 64 (172)   P 62 2 2 (180)   P 64 2 2 (181)", ""},        // 3
    {bits({1, 2, 3}), "   P 61 (169)   P 65 (170)   P 61 2 2 (178)   P 65 2 2 (179)", ""},  // 4
    {bits({1, 4}), "   P 63 m c (186)   P -6 2 c (190)   P 63/m m c (194)", ""},            // 5
    {bits({1, 5}), "   P 63 c m (185)  P -6 c 2 (188)   P 63/m c m (193)", ""},             // 6
    {bits({1, 4, 5}), "   P 6 c c (184)   P 6/m c c (192)", ""},                            // 7
};
constexpr CandidateRow cubic_rows[] = {
    {bits({}), "   P 2 3 (195)   P m -3 (200)   P 4 3 2 (207)   P -4 3 m (215)", "   P m -3 m (221)"},  // 1
    {bits({1, 2, 3}), "   P 21 3 (198)   P 42 3 2 (208)", ""},                                          // 2
    {bits({1, 2, 3, 18, 19, 20}), "   P 41 3 2 (213)   P 43 3 2 (212)", ""},                            // 3
    {bits({1, 2, 3, 27}) | cubic_c_bit, "   P -4 3 n (218)   P m -3 n (223)", ""},                      // 4
    {bits({4, 8, 10}), "   P a -3 (205)", ""},                                                          // 5
    {bits({6, 9, 12}), "   P n -3 (201)   P n -3 m (224)", ""},                                         // 6
    {bits({6, 9, 12, 27}) | cubic_c_bit, "   P n -3 n (222)", ""},                                      // 7
    {bits({6, 9, 12, 16, 27}) | cubic_c_bit, "   I 2 3 (197)   I 21 3 (199)   I m -3 (204)   I 4 3 2 (211)",
     "   I -4 3 m (217)   I m -3 m (229)"},                                                           // 8
    {bits({6, 9, 12, 16, 18, 19, 20, 27}) | cubic_c_bit, "   I 41 3 2 (214)", ""},                    // 9
    {bits({6, 9, 12, 16, 18, 19, 20, 27, 28}) | cubic_c_bit | cubic_d_bit, "   I -4 3 d (220)", ""},  // 10
    {bits({4, 5, 6, 7, 8, 9, 10, 11, 12, 16, 27}) | cubic_c_bit, "   I a -3 (206)", ""},              // 11
    {bits({4, 5, 6, 7, 8, 9, 10, 11, 12, 16, 18, 19, 20, 27, 28}) | cubic_c_bit | cubic_d_bit, "   I a -3 d (230)",
     ""},  // 12
    {bits({4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 17}),
     "   F 2 3 (196)   F m -3 (202)   F 4 3 2 (209)    F -4 3 m (216)", "   F m -3 m (225)"},     // 13
    {bits({4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 17, 18, 19, 20}), "   F 41 3 2 (210)", ""},  // 14
    {bits({4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 17, 27}) | cubic_c_bit, "   F -4 3 c (219)    F m -3 c (226)",
     ""},  // 15
    {bits({4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 17, 18, 19, 20, 21, 22, 23}), "   F d -3 (203)    F d -3 m (227)",
     ""},  // 16
    {bits({4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 17, 18, 19, 20, 21, 22, 23, 27}) | cubic_c_bit,
     "   F d -3 c (228)", ""},  // 17
};
constexpr CandidateRow orthorhombic_rows[] = {
    {bits({}), "   P 2 2 2 (16)   P m m 2 (25)   P m m m (47)  P m 2 m (NS 25)", "   P 2 m m (NS 25)"},  // 1
    {bits({3}), "   P 2 2 21 (17)", ""},                                                                 // 2
    {bits({2}), "   P 2 21 2 (NS 17)", ""},                                                              // 3
    {bits({2, 3}), "   P 2 21 21 (NS 18)", ""},                                                          // 4
    {bits({1}), "   P 21 2 2 (NS 17)", ""},                                                              // 5
    {bits({1, 3}), "   P 21 2 21 (NS 18)", ""},                                                          // 6
    {bits({1, 2}), "   P 21 21 2 (18)", ""},                                                             // 7
    {bits({1, 2, 3}), "   P 21 21 21 (19)", ""},                                                         // 8
    {bits({10}), "   P m 2 a (NS 28)   P 21 m a (NS 26)   P m m a (51)", ""},                            // 9
    {bits({11}), "   P m 21 b (NS 26)   P 2 m b (NS 28)   P m m b (NS 51)", ""},                         // 10
    {bits({12}), "   P m 21 n (NS 31)   P 21 m n (NS 31)   P m m n (59)", ""},                           // 11
    {bits({7}), "   P m a 2 (28)   P m a m (NS 51)   P 21 m a (NS 26)", ""},                             // 12
    {bits({7, 10}), "   P 2 a a (NS 27)   P m a a (NS 49)", ""},                                         // 13
    {bits({7, 11}), "   P 21 a b (NS 29)   P m a b (NS 57)", ""},                                        // 14
    {bits({7, 12}), "   P 2 a n (NS 30)   P m a n (NS 53)", ""},                                         // 15
    {bits({8}), "   P m c 21 (26)   P 2 c m (NS 28)   P m c m (NS 51)", ""},                             // 16
    {bits({8, 10}), "   P 21 c a (NS 29)   P m c a (NS 57)", ""},                                        // 17
    {bits({8, 11}), "   P 2 c b (NS 32)   P m c b (NS 55)", ""},                                         // 18
    {bits({8, 12}), "   P 21 c n (NS 33)   P m c n (NS 62)", ""},                                        // 19
    {bits({9}), "   P m n 21 (31)   P 21 n m (NS 31)   P m n m (NS 59)", ""},                            // 20
    {bits({9, 10}), "   P 2 n a (NS 30)   P m n a (53)", ""},                                            // 21
    {bits({9, 11}), "   P 21 n b (NS 33)   P m n b (NS 62)", ""},                                        // 22
    {bits({9, 12}), "   P 2 n n (NS 34)   P m n n (NS 58)", ""},                                         // 23
    {bits({4}), "   P b m 2 (NS 28)   P b 21 m (NS 26)   P b m m (NS 51)", ""},                          // 24
    {bits({4, 10}), "   P b 21 a (NS 29)   P b m a (NS 57)", ""},                                        // 25
    {bits({4, 11}), "   P b 2 b (NS 27)   P b m b (NS 49)", ""},                                         // 26
    {bits({4, 12}), "   P b 2 n (NS 30)   P b m n (NS 53)", ""},                                         // 27
    {bits({4, 7}), "   P b a 2 (32)   P b a m (55)", ""},                                                // 28
    {bits({4, 7, 10}), "   P b a a (NS 54)", ""},                                                        // 29
    {bits({4, 7, 11}), "   P b a b (NS 54)", ""},                                                        // 30
    {bits({4, 7, 12}), "   P b a n (50)", ""},                                                           // 31
    {bits({4, 8}), "   P b c 21 (NS 29)   P b c m (57)", ""},                                            // 32
    {bits({4, 8, 10}), "   P b c a (61)", ""},                                                           // 33
    {bits({4, 8, 11}), "   P b c b (NS 54)", ""},                                                        // 34
    {bits({4, 8, 12}), "   P b c n (60)", ""},                                                           // 35
    {bits({4, 9}), "   P b n 21 (NS 33)   P b n m (NS 62)", ""},                                         // 36
    {bits({4, 9, 10}), "   P b n a (NS 60)", ""},                                                        // 37
    {bits({4, 9, 11}), "   P b n b (NS 56)", ""},                                                        // 38
    {bits({4, 9, 12}), "   P b n n (NS 52)", ""},                                                        // 39
    {bits({5}), "   P c m 21 (NS 26)   P c 2 m (NS 28)   P c m m (NS 51)", ""},                          // 40
    {bits({5, 10}), "   P c 2 a (NS 32)   P c m a (NS 55)", ""},                                         // 41
    {bits({5, 11}), "   P c 21 b (NS 29)   P c m b (NS 57)", ""},                                        // 42
    {bits({5, 12}), "   P c 21 n (NS 33)   P c m n (NS 62)", ""},                                        // 43
    {bits({5, 7}), "   P c a 21 (29)   P c a m (NS 57)", ""},                                            // 44
    {bits({5, 7, 10}), "   P c a a (NS 54)", ""},                                                        // 45
    {bits({5, 7, 11}), "   P c a b (NS 61)", ""},                                                        // 46
    {bits({5, 7, 12}), "   P c a n (NS 60)", ""},                                                        // 47
    {bits({5, 8}), "   P c c 2 (27)   P c c m (49)", ""},                                                // 48
    {bits({5, 8, 10}), "   P c c a (54)", ""},                                                           // 49
    {bits({5, 8, 11}), "   P c c b (NS 54)", ""},                                                        // 50
    {bits({5, 8, 12}), "   P c c n (56)", ""},                                                           // 51
    {bits({5, 9}), "   P c n 2 (NS 30)   P c n m (NS 53)", ""},                                          // 52
    {bits({5, 9, 10}), "   P c n a (NS 50)", ""},                                                        // 53
    {bits({5, 9, 11}), "   P c n b (NS 60)", ""},                                                        // 54
    {bits({5, 9, 12}), "   P c n n (NS 52)", ""},                                                        // 55
    {bits({6}), "   P n m 21 (NS 31)   P n m m (NS 59)   P n 21 m (NS 31)", ""},                         // 56
    {bits({6, 10}), "   P n 21 a (NS 33)   P n m a (62)", ""},                                           // 57
    {bits({6, 11}), "   P n 2 b (NS 30)   P n m b (NS 53)", ""},                                         // 58
    {bits({6, 12}), "   P n 2 n (NS 34)   P n m n (NS 58)", ""},                                         // 59
    {bits({6, 7}), "   P n a 21 (33)   P n a m (NS 62)", ""},                                            // 60
    {bits({6, 7, 10}), "   P n a a (NS 56)", ""},                                                        // 61
    {bits({6, 7, 11}), "   P n a b (NS 60)", ""},                                                        // 62
    {bits({6, 7, 12}), "   P n a n (NS 52)", ""},                                                        // 63
    {bits({6, 8}), "   P n c 2 (30)   P n c m (NS 53)", ""},                                             // 64
    {bits({6, 8, 10}), "   P n c a (NS 60)", ""},                                                        // 65
    {bits({6, 8, 11}), "   P n c b (NS 50)", ""},                                                        // 66
    {bits({6, 8, 12}), "   P n c n (NS 52)", ""},                                                        // 67
    {bits({6, 9}), "   P n n 2 (34)   P n n m (58)", ""},                                                // 68
    {bits({6, 9, 10}), "   P n n a (52)", ""},                                                           // 69
    {bits({6, 9, 11}), "   P n n b (NS 52)", ""},                                                        // 70
    {bits({6, 9, 12}), "   P n n n (48)", ""},                                                           // 71
    {bits({4, 7, 12, 15}), "   C 2 2 2 (21)   C m m 2 (35)   C m m m (65)   C m 2 m (NS 38)",
     "   C 2 m m (NS 38)"},                                                                                       // 72
    {bits({3, 4, 7, 12, 15}), "   C 2 2 21 (20)", ""},                                                            // 73
    {bits({4, 7, 10, 11, 12, 15}), "   C m 2 a (NS 39)   C m m a (67)   C 2 m b (NS 39)   C m m b (NS 67)", ""},  // 74
    {bits({4, 7, 8, 9, 12, 15}), "   C m c 21 (36)   C m c m (63)   C 2 c m (NS 40)", ""},                        // 75
    {bits({4, 7, 8, 9, 10, 11, 12, 15}), "   C 2 c b (NS 41)   C m c a (64)", ""},                                // 76
    {bits({4, 5, 6, 7, 12, 15}), "   C c m 21 (NS 36)   C c m m (NS 63)   C c 2 m (NS 40)", ""},                  // 77
    {bits({4, 5, 6, 7, 10, 11, 12, 15}), "   C c 2 a (NS 41)   C c m b (NS 64)", ""},                             // 78
    {bits({4, 5, 6, 7, 8, 9, 12, 15}), "   C c c 2 (NS 37)   C c c m (66)", ""},                                  // 79
    {bits({4, 5, 6, 7, 8, 9, 10, 11, 12, 15}), "   C c c a (68)   C c c b (NS 68)", ""},                          // 80
    {bits({5, 9, 10, 14}), "   B 2 2 2 (NS 21)   B m m 2 (NS 38)   B m m m (NS 65)",
     "   B m 2 m (NS 35)   B 2 m m (NS 38)"},                                                                      // 81
    {bits({2, 5, 9, 10, 14}), "   B 2 21 2 (NS 20)", ""},                                                          // 82
    {bits({5, 9, 10, 11, 12, 14}), "   B m 21 b (NS 36)   B m m b (NS 63)   B 2 m b (NS 40)", ""},                 // 83
    {bits({5, 7, 8, 9, 10, 14}), "   B m a 2 (NS 39)   B m a m (NS 67)   B 2 c m (NS 39)", "   B m c m (NS 67)"},  // 84
    {bits({5, 7, 8, 9, 10, 11, 12, 14}), "   B 2 c b (NS 41)   B m a b (NS 64)", ""},                              // 85
    {bits({4, 5, 6, 9, 10, 14}), "   B b m 2 (NS 40)   B b m m (NS 63)   B b 21 m (NS 36)", ""},                   // 86
    {bits({4, 5, 6, 9, 10, 11, 12, 14}), "   B b 2 b (NS 37)   B b m b (NS 66)", ""},                              // 87
    {bits({4, 5, 6, 7, 8, 9, 10, 14}), "   B b a 2 (NS 41)   B b c m (NS 64)", ""},                                // 88
    {bits({4, 5, 6, 7, 8, 9, 10, 11, 12, 14}), "   B b a b (NS 68)   B b c b (NS 68)", ""},                        // 89
    {bits({6, 8, 11, 13}), "   A 2 2 2 (NS 21)   A m m 2 (38)   A m m m (NS 65)",
     "   A m 2 m (NS 38)   A 2 m m (NS 35)"},                                                                   // 90
    {bits({1, 6, 8, 11, 13}), "   A 21 2 2 (NS20)", ""},                                                        // 91
    {bits({6, 8, 10, 11, 12, 13}), "   A m 2 a (NS 40)   A m m a (NS 63)   A 21 m a (NS 36)", ""},              // 92
    {bits({6, 7, 8, 9, 11, 13}), "   A m a 2 (40)   A m a m (NS 63)   A 21 a m (NS 36)", ""},                   // 93
    {bits({6, 7, 8, 9, 10, 11, 12, 13}), "   A 2 a a (NS 37)   A m a a (NS 66)", ""},                           // 94
    {bits({4, 5, 6, 8, 11, 13}), "   A b m 2 (39)   A b m m (NS 67)   A c 2 m (NS 39)", "   A c m m (NS 67)"},  // 95
    {bits({4, 5, 6, 8, 10, 11, 12, 13}), "   A c 2 a (NS 41)   A b m a (NS 64)", ""},                           // 96
    {bits({4, 5, 6, 7, 8, 9, 11, 13}), "   A b a 2 (41)   A c a m (NS 64)", ""},                                // 97
    {bits({4, 5, 6, 7, 8, 9, 10, 11, 12, 13}), "   A b a a (NS 68)   A c a a (NS 68)", ""},                     // 98
    {bits({6, 9, 12, 16}), "   I 2 2 2 (23)   I m m 2 (44)   I m m m (71)   I 21 21 21 (24)",
     "   I m 2 m (NS 44)   I 2 m m (NS 44)"},                                                                     // 99
    {bits({6, 9, 10, 11, 12, 16}), "   I m 2 a (NS 46)   I m m a (74)   I 2 m b (NS 46)   I m m b (NS 74)", ""},  // 100
    {bits({6, 7, 8, 9, 12, 16}), "   I m a 2 (46)   I m a m (NS 74)   I 2 c m (NS 46)   I m c m (NS 74)", ""},    // 101
    {bits({6, 7, 8, 9, 10, 11, 12, 16}), "   I 2 c b (NS 45)   I m c b (NS 72)", ""},                             // 102
    {bits({4, 5, 6, 9, 12, 16}), "   I b m 2 (NS 46)   I b m m (NS 74)   I c 2 m (NS 46)",
     "   I c m m (NS 74)"},                                                            // 103
    {bits({4, 5, 6, 9, 10, 11, 12, 16}), "   I c 2 a (NS 45)   I c m a (NS 72)", ""},  // 104
    {bits({4, 5, 6, 7, 8, 9, 12, 16}), "   I b a 2 (45)   I b a m (72)", ""},          // 105
    {bits({4, 5, 6, 7, 8, 9, 10, 11, 12, 16}), "   I b c a (73)", ""},                 // 106
    {bits({4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 17}),
     "   F 2 2 2 (22)   F m m 2 (42)   F m m m (69)   F m 2 m (NS 42)", "   F 2 m m (NS 42)"},              // 107
    {bits({4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 17, 18, 19, 20, 22, 23}), "   F 2 d d (NS 43)", ""},   // 108
    {bits({4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 17, 18, 19, 20, 21, 23}), "   F d 2 d (NS 43)", ""},   // 109
    {bits({4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 17, 18, 19, 20, 21, 22}), "   F d d 2 (43)", ""},      // 110
    {bits({4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 17, 18, 19, 20, 21, 22, 23}), "   F d d d (70)", ""},  // 111
};

}  // namespace

namespace {

void append_row(const CandidateRow& row, CandidateLine& line) {
  line += xtalmath::padded(row.line, 80);
  if (!row.continuation.empty()) line += xtalmath::padded(row.continuation, 80);
}

// The line of the row whose key it is (followed by its continuation), else the no-match text. Positions
// outside `mask` take no part in the comparison; the lookup may widen the search (TableLookup).
template <std::size_t N>
void look_up(const CandidateRow (&rows)[N], Key key, CandidateLine& line, Key mask = ~Key{0},
             TableLookup* lookup = nullptr) {
  const Key care = mask & ~Key{lookup ? lookup->unobserved : 0};
  line.clear();
  for (const CandidateRow& row : rows)
    if ((row.key & care) == (key & care)) append_row(row, line);
  if (line.empty() && lookup && lookup->nearest) {
    // The rows that ask for nothing that is broken, of those the ones that ask for most.
    int most = -1;
    for (const CandidateRow& row : rows)
      if ((row.key & care & ~key) == 0) most = std::max(most, std::popcount(row.key & care));
    for (const CandidateRow& row : rows)
      if ((row.key & care & ~key) == 0 && std::popcount(row.key & care) == most) append_row(row, line);
    lookup->relaxed = !line.empty();
  }
  if (line.empty()) line = std::string(no_hit_text);
  if (line.size() < candidate_line_length) line.resize(candidate_line_length, ' ');
}

// The key of positions first..last whose flag is 0; every other flag of the range becomes 1.
Key key_of(AbsenceFlags& flags, int first, int last) {
  Key key = 0;
  for (int q = first; q <= last; ++q) {
    auto& f = flags[static_cast<std::size_t>(q)];
    if (f == 0)
      key |= Key{1} << (q - 1);
    else
      f = 1;
  }
  return key;
}

void set_no_tetrads_or_d_glides(AbsenceFlags& flags) {
  for (int q : {18, 19, 20, 21, 22, 23, 28, 30, 32}) flags[static_cast<std::size_t>(q)] = 99;
}

}  // namespace

void CBLANK(std::string& text) {
  const std::size_t n = std::min<std::size_t>(text.size(), 80);
  std::fill(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n), ' ');
}

void TRIC(CandidateLine& line) {
  line = "  P 1 (1)   P -1 (2)";
  line.resize(candidate_line_length, ' ');
}

void MONO(AbsenceFlags& flags, CandidateLine& line, TableLookup* lookup) {
  set_no_tetrads_or_d_glides(flags);
  look_up(monoclinic_rows, key_of(flags, 1, 16), line, ~Key{0}, lookup);
}

void LAUE_ORTHO(AbsenceFlags& flags, CandidateLine& line, TableLookup* lookup) {
  if (flags[17] != 0) set_no_tetrads_or_d_glides(flags);
  const Key all = key_of(flags, 1, 28);
  look_up(orthorhombic_rows, all & ((Key{1} << 23) - 1), line, ~Key{0}, lookup);
}

void TETRA(AbsenceFlags& flags, CandidateLine& line, TableLookup* lookup) {
  // The fourfold axis makes h0l the same zone as 0kl: what the h0l conditions (7, 8, 9, 22) show, the 0kl
  // ones (4, 5, 6, 21) have shown already. The rows name the 0kl form only (9 only with I-centring), so
  // comparing the h0l positions too would leave every glide on {100} without a row. The threefold-axis
  // conditions 24 to 26 are none of a tetragonal group: 00l of a 41 axis holds l = 4 and 8, which are
  // no multiples of 3, and two weak ones among them must not cost the data their row.
  look_up(tetragonal_rows, key_of(flags, 2, 28), line, ~bits({7, 8, 9, 22, 24, 25, 26}), lookup);
}

void RHOMBOHEDRAL(const AbsenceFlags& flags, CandidateLine& line) {
  line = flags[1] == 0 ? "   R 3 c (161)   R -3 c (167)"
                       : "   R 3 (146)   R -3 (148)   R 3 2 (155)   R 3 m (160)   R -3 m (166)";
  line.resize(candidate_line_length, ' ');
}

void TRHEX(AbsenceFlags& flags, CandidateLine& line, TableLookup* lookup) {
  look_up(trigonal_hex_rows, key_of(flags, 1, 7), line, ~Key{0}, lookup);
}

void HEXAGONAL(AbsenceFlags& flags, CandidateLine& line, TableLookup* lookup) {
  look_up(hexagonal_rows, key_of(flags, 1, 7), line, ~Key{0}, lookup);
}

void CUBIC(AbsenceFlags& flags, CandidateLine& line, TableLookup* lookup) {
  Key key = key_of(flags, 1, 28);
  if (flags[27] == 0 && flags[29] == 0 && flags[31] == 0) key |= cubic_c_bit;
  if (flags[28] == 0 && flags[30] == 0 && flags[32] == 0) key |= cubic_d_bit;
  look_up(cubic_rows, key, line, ~bits({24, 25, 26}), lookup);
}

}  // namespace orvex
