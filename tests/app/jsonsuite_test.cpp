// The public JSON parsing test suite (JSONTestSuite, test_parsing): every
// case that must be accepted, every one that must be refused, and the ones
// left to the implementation, by the suite's own names. The few large cases
// are generated. Python's json module judges what we write of the accepted
// ones.
#include "app/json/json.h"

#include "tests/app/support/pythonjudge.h"
#include "tests/app/support/varianttree.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <gtest/gtest.h>

#include <vector>

namespace {

// Feeds three tables of named inputs to parseJson, each with its own verdict: the accepted ones
// must read without an error, the refused ones must fail unless their row gives the value a
// leniency yields, and the free ones may do either. What is read from the accepted and the free
// table is written again with toJson, then judged by Python or by a second reading. The tables are
// built on first use and only read afterwards, so the tests can run in any order. B takes sizeof a
// literal less its closing zero, which keeps zero bytes inside a case; a pointer would give the
// wrong length.
#define B(text) QByteArray(text, int(sizeof(text) - 1))

// One input with no expected value beside it: the test that walks the table decides what has to
// hold. The accepted and the free cases share this type, and the name serves to identify a row in
// a failure message or in the lines sent to Python.
struct Case {
    const char* name;
    // Raw bytes, not text: a case may hold zero bytes, broken UTF-8 or UTF-16, so its length has
    // to come from the QByteArray and not from a search for a closing zero.
    QByteArray text;
};

// Two tests walk this table, so a new row has to satisfy both: parseJson must read it without an
// error, and Python's json.loads must take it too. Its name must hold no tab or line break, since
// those separate the fields and records sent to Python. The vector is built at the first call and
// lives to the end of the program, so the returned reference stays good.
const std::vector<Case>& acceptedCases() {
    static const std::vector<Case> cases = {
        {"y_array_arraysWithSpaces", B("[[]   ]")},
        {"y_array_empty", B("[]")},
        {"y_array_empty-string", B("[\"\"]")},
        {"y_array_ending_with_newline", B("[\"a\"]")},
        {"y_array_false", B("[false]")},
        {"y_array_heterogeneous", B("[null, 1, \"1\", {}]")},
        {"y_array_null", B("[null]")},
        {"y_array_with_1_and_newline", B("[1\n]")},
        {"y_array_with_leading_space", B(" [1]")},
        {"y_array_with_several_null", B("[1,null,null,null,2]")},
        {"y_array_with_trailing_space", B("[2] ")},
        {"y_number", B("[123e65]")},
        {"y_number_0e+1", B("[0e+1]")},
        {"y_number_0e1", B("[0e1]")},
        {"y_number_after_space", B("[ 4]")},
        {"y_number_double_close_to_zero",
         B("[-0.000000000000000000000000000000000000000000000000000000000000000000000000000001]")},
        {"y_number_int_with_exp", B("[20e1]")},
        {"y_number_minus_zero", B("[-0]")},
        {"y_number_negative_int", B("[-123]")},
        {"y_number_negative_one", B("[-1]")},
        {"y_number_negative_zero", B("[-0]")},
        {"y_number_real_capital_e", B("[1E22]")},
        {"y_number_real_capital_e_neg_exp", B("[1E-2]")},
        {"y_number_real_capital_e_pos_exp", B("[1E+2]")},
        {"y_number_real_exponent", B("[123e45]")},
        {"y_number_real_fraction_exponent", B("[123.456e78]")},
        {"y_number_real_neg_exp", B("[1e-2]")},
        {"y_number_real_pos_exponent", B("[1e+2]")},
        {"y_number_simple_int", B("[123]")},
        {"y_number_simple_real", B("[123.456789]")},
        {"y_object", B("{\"asd\":\"sdf\", \"dfg\":\"fgh\"}")},
        {"y_object_basic", B("{\"asd\":\"sdf\"}")},
        {"y_object_duplicated_key", B("{\"a\":\"b\",\"a\":\"c\"}")},
        {"y_object_duplicated_key_and_value", B("{\"a\":\"b\",\"a\":\"b\"}")},
        {"y_object_empty", B("{}")},
        {"y_object_empty_key", B("{\"\":0}")},
        {"y_object_escaped_null_in_key", B("{\"foo\\u0000bar\": 42}")},
        {"y_object_extreme_numbers", B("{ \"min\": -1.0e+28, \"max\": 1.0e+28 }")},
        {"y_object_long_strings",
         B("{\"x\":[{\"id\": \"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\"}], \"id\": "
           "\"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\"}")},
        {"y_object_simple", B("{\"a\":[]}")},
        {"y_object_string_unicode",
         B("{\"title\":\"\\u041f\\u043e\\u043b\\u0442\\u043e\\u0440\\u0430 "
           "\\u0417\\u0435\\u043c\\u043b\\u0435\\u043a\\u043e\\u043f\\u0430\" }")},
        {"y_object_with_newlines", B("{\n\"a\": \"b\"\n}")},
        {"y_string_1_2_3_bytes_UTF-8_sequences", B("[\"\\u0060\\u012a\\u12AB\"]")},
        {"y_string_accepted_surrogate_pair", B("[\"\\uD801\\udc37\"]")},
        {"y_string_accepted_surrogate_pairs", B("[\"\\ud83d\\ude39\\ud83d\\udc8d\"]")},
        {"y_string_allowed_escapes", B("[\"\\\"\\\\\\/\\b\\f\\n\\r\\t\"]")},
        {"y_string_backslash_and_u_escaped_zero", B("[\"\\\\u0000\"]")},
        {"y_string_backslash_doublequotes", B("[\"\\\"\"]")},
        {"y_string_comments", B("[\"a/*b*/c/*d//e\"]")},
        {"y_string_double_escape_a", B("[\"\\\\a\"]")},
        {"y_string_double_escape_n", B("[\"\\\\n\"]")},
        {"y_string_escaped_control_character", B("[\"\\u0012\"]")},
        {"y_string_escaped_noncharacter", B("[\"\\uFFFF\"]")},
        {"y_string_in_array", B("[\"asd\"]")},
        {"y_string_in_array_with_leading_space", B("[ \"asd\"]")},
        {"y_string_last_surrogates_1_and_2", B("[\"\\uDBFF\\uDFFF\"]")},
        {"y_string_nbsp_uescaped", B("[\"new\\u00A0line\"]")},
        {"y_string_nonCharacterInUTF-8_U+10FFFF", B("[\"\xf4\x8f\xbf\xbf\"]")},
        {"y_string_nonCharacterInUTF-8_U+FFFF", B("[\"\xef\xbf\xbf\"]")},
        {"y_string_null_escape", B("[\"\\u0000\"]")},
        {"y_string_one-byte-utf-8", B("[\"\\u002c\"]")},
        {"y_string_pi", B("[\"\xcf\x80\"]")},
        {"y_string_reservedCharacterInUTF-8_U+1BFFF", B("[\"\xf0\x9b\xbf\xbf\"]")},
        {"y_string_simple_ascii", B("[\"asd \"]")},
        {"y_string_space", B("\" \"")},
        {"y_string_surrogates_U+1D11E_MUSICAL_SYMBOL_G_CLEF", B("[\"\\uD834\\uDd1e\"]")},
        {"y_string_three-byte-utf-8", B("[\"\\u0821\"]")},
        {"y_string_two-byte-utf-8", B("[\"\\u0123\"]")},
        {"y_string_u+2028_line_sep", B("[\"\xe2\x80\xa8\"]")},
        {"y_string_u+2029_par_sep", B("[\"\xe2\x80\xa9\"]")},
        {"y_string_uEscape", B("[\"\\u0061\\u30af\\u30EA\\u30b9\"]")},
        {"y_string_uescaped_newline", B("[\"new\\u000Aline\"]")},
        {"y_string_unescaped_char_delete", B("[\"\x7f\"]")},
        {"y_string_unicode", B("[\"\\uA66D\"]")},
        {"y_string_unicodeEscapedBackslash", B("[\"\\u005C\"]")},
        {"y_string_unicode_2", B("[\"\xe2\x8d\x82\xe3\x88\xb4\xe2\x8d\x82\"]")},
        {"y_string_unicode_U+10FFFE_nonchar", B("[\"\\uDBFF\\uDFFE\"]")},
        {"y_string_unicode_U+1FFFE_nonchar", B("[\"\\uD83F\\uDFFE\"]")},
        {"y_string_unicode_U+200B_ZERO_WIDTH_SPACE", B("[\"\\u200B\"]")},
        {"y_string_unicode_U+2064_invisible_plus", B("[\"\\u2064\"]")},
        {"y_string_unicode_U+FDD0_nonchar", B("[\"\\uFDD0\"]")},
        {"y_string_unicode_U+FFFE_nonchar", B("[\"\\uFFFE\"]")},
        {"y_string_unicode_escaped_double_quote", B("[\"\\u0022\"]")},
        {"y_string_utf8", B("[\"\xe2\x82\xac\xf0\x9d\x84\x9e\"]")},
        {"y_string_with_del_character", B("[\"a\x7f" "a\"]")},
        {"y_structure_lonely_false", B("false")},
        {"y_structure_lonely_int", B("42")},
        {"y_structure_lonely_negative_real", B("-0.1")},
        {"y_structure_lonely_null", B("null")},
        {"y_structure_lonely_string", B("\"asd\"")},
        {"y_structure_lonely_true", B("true")},
        {"y_structure_string_empty", B("\"\"")},
        {"y_structure_trailing_newline", B("[\"a\"]\n")},
        {"y_structure_true_in_array", B("[true]")},
        {"y_structure_whitespace_array", B(" [] ")},
    };
    return cases;
}

// A refused case, or one the reader's leniencies accept: then `reads` is
// the value read, as strict JSON.
struct Refused {
    const char* name;
    // Zero bytes count here as well. The case "123\0" is four bytes long and must be refused for
    // the last one; cut at the zero it would be plain 123, which reads as a number, and the row
    // would fail.
    QByteArray text;
    const char* reads;
};

// The rows with a value draw the exact border of each leniency. A comma right after an opening
// bracket is skipped, yet "[,]" and "[1,]" fail. A plus sign, leading zeros and a bare point after
// the digits pass, and so does "-.123", but ".123" does not. An unknown escape loses its
// backslash, so "\x00" reads as the three characters x00, and raw control characters are kept
// inside strings. Making the reader stricter or looser in one of these places means changing the
// row with it.
const std::vector<Refused>& refusedCases() {
    // The last two rows are built at run time because of their size. The first opens 100000
    // arrays. The second repeats five characters 50000 times, each time opening one array and one
    // object, for 250000 bytes and a line feed. Both go far past the 512 levels at which the
    // reader stops with an error, so they check that hostile depth ends in a refusal and not in an
    // exhausted stack.
    static const std::vector<Refused> cases = {
        {"n_array_1_true_without_comma", B("[1 true]"), nullptr},
        {"n_array_a_invalid_utf8", B("[a\xe5]"), nullptr},
        {"n_array_colon_instead_of_comma", B("[\"\": 1]"), nullptr},
        {"n_array_comma_after_close", B("[\"\"],"), nullptr},
        {"n_array_comma_and_number", B("[,1]"), "[1]"},
        {"n_array_double_comma", B("[1,,2]"), nullptr},
        {"n_array_double_extra_comma", B("[\"x\",,]"), nullptr},
        {"n_array_extra_close", B("[\"x\"]]"), nullptr},
        {"n_array_extra_comma", B("[\"\",]"), nullptr},
        {"n_array_incomplete", B("[\"x\""), nullptr},
        {"n_array_incomplete_invalid_value", B("[x"), nullptr},
        {"n_array_inner_array_no_comma", B("[3[4]]"), nullptr},
        {"n_array_invalid_utf8", B("[\xff]"), nullptr},
        {"n_array_items_separated_by_semicolon", B("[1:2]"), nullptr},
        {"n_array_just_comma", B("[,]"), nullptr},
        {"n_array_just_minus", B("[-]"), nullptr},
        {"n_array_missing_value", B("[   , \"\"]"), "[\"\"]"},
        {"n_array_newlines_unclosed", B("[\"a\",\n4\n,1,"), nullptr},
        {"n_array_number_and_comma", B("[1,]"), nullptr},
        {"n_array_number_and_several_commas", B("[1,,]"), nullptr},
        {"n_array_spaces_vertical_tab_formfeed", B("[\"\va\"\f]"), nullptr},
        {"n_array_star_inside", B("[*]"), nullptr},
        {"n_array_unclosed", B("[\"\""), nullptr},
        {"n_array_unclosed_trailing_comma", B("[1,"), nullptr},
        {"n_array_unclosed_with_new_lines", B("[1,\n1\n,1"), nullptr},
        {"n_array_unclosed_with_object_inside", B("[{}"), nullptr},
        {"n_incomplete_false", B("[fals]"), nullptr},
        {"n_incomplete_null", B("[nul]"), nullptr},
        {"n_incomplete_true", B("[tru]"), nullptr},
        {"n_multidigit_number_then_00", B("123\0"), nullptr},
        {"n_number_++", B("[++1234]"), nullptr},
        {"n_number_+1", B("[+1]"), "[1]"},
        {"n_number_+Inf", B("[+Inf]"), nullptr},
        {"n_number_-01", B("[-01]"), "[-1]"},
        {"n_number_-1.0.", B("[-1.0.]"), nullptr},
        {"n_number_-2.", B("[-2.]"), "[-2.0]"},
        {"n_number_-NaN", B("[-NaN]"), nullptr},
        {"n_number_.-1", B("[.-1]"), nullptr},
        {"n_number_.2e-3", B("[.2e-3]"), nullptr},
        {"n_number_0.1.2", B("[0.1.2]"), nullptr},
        {"n_number_0.3e+", B("[0.3e+]"), nullptr},
        {"n_number_0.3e", B("[0.3e]"), nullptr},
        {"n_number_0.e1", B("[0.e1]"), "[0.0]"},
        {"n_number_0_capital_E+", B("[0E+]"), nullptr},
        {"n_number_0_capital_E", B("[0E]"), nullptr},
        {"n_number_0e+", B("[0e+]"), nullptr},
        {"n_number_0e", B("[0e]"), nullptr},
        {"n_number_1.0e+", B("[1.0e+]"), nullptr},
        {"n_number_1.0e-", B("[1.0e-]"), nullptr},
        {"n_number_1.0e", B("[1.0e]"), nullptr},
        {"n_number_1_000", B("[1 000.0]"), nullptr},
        {"n_number_1eE2", B("[1eE2]"), nullptr},
        {"n_number_2.e+3", B("[2.e+3]"), "[2000.0]"},
        {"n_number_2.e-3", B("[2.e-3]"), "[0.002]"},
        {"n_number_2.e3", B("[2.e3]"), "[2000.0]"},
        {"n_number_9.e+", B("[9.e+]"), nullptr},
        {"n_number_Inf", B("[Inf]"), nullptr},
        {"n_number_NaN", B("[NaN]"), nullptr},
        {"n_number_U+FF11_fullwidth_digit_one", B("[\xef\xbc\x91]"), nullptr},
        {"n_number_expression", B("[1+2]"), nullptr},
        {"n_number_hex_1_digit", B("[0x1]"), nullptr},
        {"n_number_hex_2_digits", B("[0x42]"), nullptr},
        {"n_number_infinity", B("[Infinity]"), nullptr},
        {"n_number_invalid+-", B("[0e+-1]"), nullptr},
        {"n_number_invalid-negative-real", B("[-123.123foo]"), nullptr},
        {"n_number_invalid-utf-8-in-bigger-int", B("[123\xe5]"), nullptr},
        {"n_number_invalid-utf-8-in-exponent", B("[1e1\xe5]"), nullptr},
        {"n_number_invalid-utf-8-in-int", B("[0\xe5]"), nullptr},
        {"n_number_minus_infinity", B("[-Infinity]"), nullptr},
        {"n_number_minus_sign_with_trailing_garbage", B("[-foo]"), nullptr},
        {"n_number_minus_space_1", B("[- 1]"), nullptr},
        {"n_number_neg_int_starting_with_zero", B("[-012]"), "[-12]"},
        {"n_number_neg_real_without_int_part", B("[-.123]"), "[-0.123]"},
        {"n_number_neg_with_garbage_at_end", B("[-1x]"), nullptr},
        {"n_number_real_garbage_after_e", B("[1ea]"), nullptr},
        {"n_number_real_with_invalid_utf8_after_e", B("[1e\xe5]"), nullptr},
        {"n_number_real_without_fractional_part", B("[1.]"), "[1.0]"},
        {"n_number_starting_with_dot", B("[.123]"), nullptr},
        {"n_number_with_alpha", B("[1.2a-3]"), nullptr},
        {"n_number_with_alpha_char", B("[1.8011670033376514H-308]"), nullptr},
        {"n_number_with_leading_zero", B("[012]"), "[12]"},
        {"n_object_bad_value", B("[\"x\", truth]"), nullptr},
        {"n_object_bracket_key", B("{[: \"x\"}\n"), nullptr},
        {"n_object_comma_instead_of_colon", B("{\"x\", null}"), nullptr},
        {"n_object_double_colon", B("{\"x\"::\"b\"}"), nullptr},
        {"n_object_emoji", B("{\xf0\x9f\x87\xa8\xf0\x9f\x87\xad}"), nullptr},
        {"n_object_garbage_at_end", B("{\"a\":\"a\" 123}"), nullptr},
        {"n_object_key_with_single_quotes", B("{key: 'value'}"), nullptr},
        {"n_object_lone_continuation_byte_in_key_and_trailing_comma", B("{\"\xb9\":\"0\",}"), nullptr},
        {"n_object_missing_colon", B("{\"a\" b}"), nullptr},
        {"n_object_missing_key", B("{:\"b\"}"), nullptr},
        {"n_object_missing_semicolon", B("{\"a\" \"b\"}"), nullptr},
        {"n_object_missing_value", B("{\"a\":"), nullptr},
        {"n_object_no-colon", B("{\"a\""), nullptr},
        {"n_object_non_string_key", B("{1:1}"), nullptr},
        {"n_object_non_string_key_but_huge_number_instead", B("{9999E9999:1}"), nullptr},
        {"n_object_repeated_null_null", B("{null:null,null:null}"), nullptr},
        {"n_object_several_trailing_commas", B("{\"id\":0,,,,,}"), nullptr},
        {"n_object_single_quote", B("{'a':0}"), nullptr},
        {"n_object_trailing_comma", B("{\"id\":0,}"), nullptr},
        {"n_object_trailing_comment", B("{\"a\":\"b\"}/**/"), nullptr},
        {"n_object_trailing_comment_open", B("{\"a\":\"b\"}/**//"), nullptr},
        {"n_object_trailing_comment_slash_open", B("{\"a\":\"b\"}//"), nullptr},
        {"n_object_trailing_comment_slash_open_incomplete", B("{\"a\":\"b\"}/"), nullptr},
        {"n_object_two_commas_in_a_row", B("{\"a\":\"b\",,\"c\":\"d\"}"), nullptr},
        {"n_object_unquoted_key", B("{a: \"b\"}"), nullptr},
        {"n_object_unterminated-value", B("{\"a\":\"a"), nullptr},
        {"n_object_with_single_string", B("{ \"foo\" : \"bar\", \"a\" }"), nullptr},
        {"n_object_with_trailing_garbage", B("{\"a\":\"b\"}#"), nullptr},
        {"n_single_space", B(" "), nullptr},
        {"n_string_1_surrogate_then_escape", B("[\"\\uD800\\\"]"), nullptr},
        {"n_string_1_surrogate_then_escape_u", B("[\"\\uD800\\u\"]"), nullptr},
        {"n_string_1_surrogate_then_escape_u1", B("[\"\\uD800\\u1\"]"), nullptr},
        {"n_string_1_surrogate_then_escape_u1x", B("[\"\\uD800\\u1x\"]"), nullptr},
        {"n_string_accentuated_char_no_quotes", B("[\xc3\xa9]"), nullptr},
        {"n_string_backslash_00", B("[\"\\\0\"]"), "[\"\\u0000\"]"},
        {"n_string_escape_x", B("[\"\\x00\"]"), "[\"x00\"]"},
        {"n_string_escaped_backslash_bad", B("[\"\\\\\\\"]"), nullptr},
        {"n_string_escaped_ctrl_char_tab", B("[\"\\\t\"]"), "[\"\\t\"]"},
        {"n_string_escaped_emoji", B("[\"\\\xf0\x9f\x8c\x80\"]"), "[\"\\ud83c\\udf00\"]"},
        {"n_string_incomplete_escape", B("[\"\\\"]"), nullptr},
        {"n_string_incomplete_escaped_character", B("[\"\\u00A\"]"), nullptr},
        {"n_string_incomplete_surrogate", B("[\"\\uD834\\uDd\"]"), nullptr},
        {"n_string_incomplete_surrogate_escape_invalid", B("[\"\\uD800\\uD800\\x\"]"), "[\"\\ud800\\ud800x\"]"},
        {"n_string_invalid-utf-8-in-escape", B("[\"\\u\xe5\"]"), nullptr},
        {"n_string_invalid_backslash_esc", B("[\"\\a\"]"), "[\"a\"]"},
        {"n_string_invalid_unicode_escape", B("[\"\\uqqqq\"]"), nullptr},
        {"n_string_invalid_utf8_after_escape", B("[\"\\\xe5\"]"), "[\"\\ufffd\"]"},
        {"n_string_leading_uescaped_thinspace", B("[\\u0020\"asd\"]"), nullptr},
        {"n_string_no_quotes_with_bad_escape", B("[\\n]"), nullptr},
        {"n_string_single_doublequote", B("\""), nullptr},
        {"n_string_single_quote", B("['single quote']"), nullptr},
        {"n_string_single_string_no_double_quotes", B("abc"), nullptr},
        {"n_string_start_escape_unclosed", B("[\"\\"), nullptr},
        {"n_string_unescaped_crtl_char", B("[\"a\0a\"]"), "[\"a\\u0000a\"]"},
        {"n_string_unescaped_newline", B("[\"new\nline\"]"), "[\"new\\nline\"]"},
        {"n_string_unescaped_tab", B("[\"\t\"]"), "[\"\\t\"]"},
        {"n_string_unicode_CapitalU", B("\"\\UA66D\""), "\"UA66D\""},
        {"n_string_with_trailing_garbage", B("\"\"x"), nullptr},
        {"n_structure_U+2060_word_joined", B("[\xe2\x81\xa0]"), nullptr},
        {"n_structure_UTF8_BOM_no_data", B("\xef\xbb\xbf"), nullptr},
        {"n_structure_angle_bracket_.", B("<.>"), nullptr},
        {"n_structure_angle_bracket_null", B("[<null>]"), nullptr},
        {"n_structure_array_trailing_garbage", B("[1]x"), nullptr},
        {"n_structure_array_with_extra_array_close", B("[1]]"), nullptr},
        {"n_structure_array_with_unclosed_string", B("[\"asd]"), nullptr},
        {"n_structure_ascii-unicode-identifier", B("a\xc3\xa5"), nullptr},
        {"n_structure_capitalized_True", B("[True]"), nullptr},
        {"n_structure_close_unopened_array", B("1]"), nullptr},
        {"n_structure_comma_instead_of_closing_brace", B("{\"x\": true,"), nullptr},
        {"n_structure_double_array", B("[][]"), nullptr},
        {"n_structure_end_array", B("]"), nullptr},
        {"n_structure_incomplete_UTF8_BOM", B("\xef\xbb{}"), nullptr},
        {"n_structure_lone-invalid-utf-8", B("\xe5"), nullptr},
        {"n_structure_lone-open-bracket", B("["), nullptr},
        {"n_structure_no_data", B(""), nullptr},
        {"n_structure_null-byte-outside-string", B("[\0]"), nullptr},
        {"n_structure_number_with_trailing_garbage", B("2@"), nullptr},
        {"n_structure_object_followed_by_closing_object", B("{}}"), nullptr},
        {"n_structure_object_unclosed_no_value", B("{\"\":"), nullptr},
        {"n_structure_object_with_comment", B("{\"a\":/*comment*/\"b\"}"), nullptr},
        {"n_structure_object_with_trailing_garbage", B("{\"a\": true} \"x\""), nullptr},
        {"n_structure_open_array_apostrophe", B("['"), nullptr},
        {"n_structure_open_array_comma", B("[,"), nullptr},
        {"n_structure_open_array_open_object", B("[{"), nullptr},
        {"n_structure_open_array_open_string", B("[\"a"), nullptr},
        {"n_structure_open_array_string", B("[\"a\""), nullptr},
        {"n_structure_open_object", B("{"), nullptr},
        {"n_structure_open_object_close_array", B("{]"), nullptr},
        {"n_structure_open_object_comma", B("{,"), nullptr},
        {"n_structure_open_object_open_array", B("{["), nullptr},
        {"n_structure_open_object_open_string", B("{\"a"), nullptr},
        {"n_structure_open_object_string_with_apostrophes", B("{'a'"), nullptr},
        {"n_structure_open_open", B("[\"\\{[\"\\{[\"\\{[\"\\{"), nullptr},
        {"n_structure_single_eacute", B("\xe9"), nullptr},
        {"n_structure_single_star", B("*"), nullptr},
        {"n_structure_trailing_#", B("{\"a\":\"b\"}#{}"), nullptr},
        {"n_structure_uescaped_LF_before_string", B("[\\u000A\"\"]"), nullptr},
        {"n_structure_unclosed_array", B("[1"), nullptr},
        {"n_structure_unclosed_array_partial_null", B("[ false, nul"), nullptr},
        {"n_structure_unclosed_array_unfinished_false", B("[ true, fals"), nullptr},
        {"n_structure_unclosed_array_unfinished_true", B("[ false, tru"), nullptr},
        {"n_structure_unclosed_object", B("{\"asd\":\"asd\""), nullptr},
        {"n_structure_unicode-identifier", B("\xc3\xa5"), nullptr},
        {"n_structure_whitespace_U+2060_word_joiner", B("[\xe2\x81\xa0]"), nullptr},
        {"n_structure_whitespace_formfeed", B("[\f]"), nullptr},
        // The large ones, generated.
        {"n_structure_100000_opening_arrays", QByteArray(100000, '['), nullptr},
        {"n_structure_open_array_object", QByteArray("[{\"\":").repeated(50000) + "\n", nullptr},
    };
    return cases;
}

// A row here claims nothing about whether the reader takes the input; it asks only that a value,
// once read, is stable under writing and reading. That makes this the place for numbers outside
// the double range, lone surrogates, broken UTF-8 and other encodings. A case with a settled
// outcome belongs in one of the other two tables, where a change of behaviour would be noticed.
const std::vector<Case>& implementationCases() {
    // The UTF-16 rows depend on B keeping zero bytes: the little-endian one without a mark is ten
    // bytes long, and as a C string it would shrink to a single "[", while the big-endian one
    // would be empty. The row of 500 nested arrays stays under the reader's limit of 512 levels,
    // so it is read and then written at full depth; lowering the limit below 500 would turn it
    // into a refusal, which this table also allows.
    static const std::vector<Case> cases = {
        {"i_number_double_huge_neg_exp", B("[123.456e-789]")},
        {"i_number_huge_exp",
         B("[0.4e0066999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999"
           "9999999999999999999969999999006]")},
        {"i_number_neg_int_huge_exp", B("[-1e+9999]")},
        {"i_number_pos_double_huge_exp", B("[1.5e+9999]")},
        {"i_number_real_neg_overflow", B("[-123123e100000]")},
        {"i_number_real_pos_overflow", B("[123123e100000]")},
        {"i_number_real_underflow", B("[123e-10000000]")},
        {"i_number_too_big_neg_int", B("[-123123123123123123123123123123]")},
        {"i_number_too_big_pos_int", B("[100000000000000000000]")},
        {"i_number_very_big_negative_int", B("[-237462374673276894279832749832423479823246327846]")},
        {"i_object_key_lone_2nd_surrogate", B("{\"\\uDFAA\":0}")},
        {"i_string_1st_surrogate_but_2nd_missing", B("[\"\\uDADA\"]")},
        {"i_string_1st_valid_surrogate_2nd_invalid", B("[\"\\uD888\\u1234\"]")},
        {"i_string_UTF-16LE_with_BOM", B("\xff\xfe[\0\"\0\xe9\0\"\0]\0")},
        {"i_string_UTF-8_invalid_sequence", B("[\"\xe6\x97\xa5\xd1\x88\xfa\"]")},
        {"i_string_UTF8_surrogate_U+D800", B("[\"\xed\xa0\x80\"]")},
        {"i_string_incomplete_surrogate_and_escape_valid", B("[\"\\uD800\\n\"]")},
        {"i_string_incomplete_surrogate_pair", B("[\"\\uDd1ea\"]")},
        {"i_string_incomplete_surrogates_escape_valid", B("[\"\\uD800\\uD800\\n\"]")},
        {"i_string_invalid_lonely_surrogate", B("[\"\\ud800\"]")},
        {"i_string_invalid_surrogate", B("[\"\\ud800abc\"]")},
        {"i_string_invalid_utf-8", B("[\"\xff\"]")},
        {"i_string_inverted_surrogates_U+1D11E", B("[\"\\uDd1e\\uD834\"]")},
        {"i_string_iso_latin_1", B("[\"\xe9\"]")},
        {"i_string_lone_second_surrogate", B("[\"\\uDFAA\"]")},
        {"i_string_lone_utf8_continuation_byte", B("[\"\x81\"]")},
        {"i_string_not_in_unicode_range", B("[\"\xf4\xbf\xbf\xbf\"]")},
        {"i_string_overlong_sequence_2_bytes", B("[\"\xc0\xaf\"]")},
        {"i_string_overlong_sequence_6_bytes", B("[\"\xfc\x83\xbf\xbf\xbf\xbf\"]")},
        {"i_string_overlong_sequence_6_bytes_null", B("[\"\xfc\x80\x80\x80\x80\x80\"]")},
        {"i_string_truncated-utf-8", B("[\"\xe0\xff\"]")},
        {"i_string_utf16BE_no_BOM", B("\0[\0\"\0\xe9\0\"\0]")},
        {"i_string_utf16LE_no_BOM", B("[\0\"\0\xe9\0\"\0]\0")},
        {"i_structure_500_nested_arrays", QByteArray(500, '[') + QByteArray(500, ']')},
        {"i_structure_UTF-8_BOM_empty_object", B("\xef\xbb\xbf{}")},
    };
    return cases;
}

#undef B

// Checks only that reading succeeds. Whether the value is the right one is left to the comparison
// with Python in the next test.
TEST(JsonSuite, EveryAcceptedCaseParses) {
    for (const Case& c : acceptedCases()) {
        // The string starts out filled so that the check below also covers clearing it: a
        // successful parseJson has to empty the caller's string. With an empty one to begin with,
        // a reader that left old text in place would pass unnoticed, and callers that reuse a
        // string would take a good file for a bad one.
        QString error = QStringLiteral("untouched");
        // The returned value is dropped on purpose, as it cannot tell success from failure: the
        // text null reads without an error as an invalid QVariant, the same thing a failed reading
        // returns. So the case y_structure_lonely_null would fail a check with isValid(), and the
        // error string alone decides.
        QMR::parseJson(c.text, &error);
        EXPECT_TRUE(error.isEmpty()) << c.name << ": " << error.toStdString();
    }
}

// What we write of each accepted case means what the case means: Python's
// json module reads both, and numbers agree to the 15 significant digits we
// write.
TEST(JsonSuite, PythonReadsOurWritingOfEveryAcceptedCaseAsTheCase) {
    // One line for each case: name, original and our writing, split by tabs. Both texts go in
    // base64, which contains neither tabs nor line breaks, so a case that spans lines still takes
    // one record, and raw UTF-8 does not depend on the encoding of Python's input. For example
    // "[1\n]" travels as WzEKXQ== and our "[1]" as WzFd.
    QByteArray pairs;
    for (const Case& c : acceptedCases()) {
        // No error string is passed, because the test above already reports a failed reading. Such
        // a failure would not slip through here either: the invalid value is written as null,
        // which differs from what Python reads in every case but the lone null.
        const QByteArray written = QMR::toJson(QMR::parseJson(c.text));
        pairs += QByteArray(c.name) + '\t' + c.text.toBase64() + '\t' + written.toBase64() + '\n';
    }
    // norm brings both trees to a common form before comparing. Each number is rounded to 15
    // significant digits and made a float, so "[20e1]", which Python reads as 200.0, equals our
    // "[200]". Dictionaries compare without regard to order, which matters because QVariantMap
    // sorts its keys and writes "max" before "min". Our side is decoded as strict ASCII, so one
    // unescaped byte raises an exception and fails the run. The loop prints each mismatch and sets
    // the exit status only at the end. Inside the raw literal a closing parenthesis followed by a
    // double quote would end the script, hence its single quotes.
    const QString script = QStringLiteral(R"(
import base64, json, sys
def norm(v):
    if isinstance(v, bool) or v is None or isinstance(v, str):
        return v
    if isinstance(v, (int, float)):
        return float('%.15g' % v)
    if isinstance(v, list):
        return [norm(x) for x in v]
    return {k: norm(x) for k, x in v.items()}
bad = 0
for line in sys.stdin:
    name, original, written = line.rstrip('\n').split('\t')
    a = json.loads(base64.b64decode(original).decode('utf-8', 'surrogatepass'))
    b = json.loads(base64.b64decode(written).decode('ascii'))
    if norm(a) != norm(b):
        bad += 1
        print(name, repr(a), repr(b))
sys.exit(1 if bad else 0)
)");
    QByteArray output;
    QByteArray errors;
    // The printed mismatches, each with the case name and both values, go into the message, so one
    // run shows every case that differs and not just the first.
    EXPECT_TRUE(apptest::runPython(script, pairs, &output, &errors))
        << output.toStdString() << errors.toStdString();
}

// Each row takes one of two paths, chosen by its expected value. A leniency that disappears fails
// on the first path and a new one on the second, so the set of leniencies cannot change in either
// direction without this test noticing.
TEST(JsonSuite, EveryRefusedCaseIsAnErrorButTheKeptLeniencies) {
    for (const Refused& c : refusedCases()) {
        // A fresh string for each row, so an error left over from the row before cannot pass for a
        // refusal of this one.
        QString error;
        const QVariant value = QMR::parseJson(c.text, &error);
        if (c.reads) {
            EXPECT_TRUE(error.isEmpty()) << c.name << ": " << error.toStdString();
            QString where;
            // Trees are compared, not texts, because the expected spelling need not be the
            // writer's: "[2000.0]" stands for a double that toJson writes as 2000. The expected
            // side goes through the same reader, so it must avoid the leniencies under test. If
            // the row for "[+1]" expected "[+1]", it would agree with itself whatever the reader
            // made of the sign.
            EXPECT_TRUE(apptest::sameTree(value, QMR::parseJson(c.reads), &where))
                << c.name << ": " << where.toStdString() << " (we write " << QMR::toJson(value).toStdString() << ")";
        } else {
            // An empty or blank input counts as an error too, so the cases with no data and with a
            // single space need a text here like the others.
            EXPECT_FALSE(error.isEmpty()) << c.name;
            // The second half of a refusal: no partial result may come back. For "[1,1" cut off at
            // the end, a list of the items read so far would look like a whole file to a caller
            // that checks only the value.
            EXPECT_FALSE(value.isValid()) << c.name;
        }
    }
}

// Free for the implementation: they must only leave the reader standing,
// and what it reads must survive our own writing.
TEST(JsonSuite, ImplementationCasesAreReadOrRefusedWithoutHarm) {
    // Reaching the end of the loop is part of the test, since a crash or a hang on one of these
    // inputs would stop it. Beyond that, only the cases that are read have something to prove.
    for (const Case& c : implementationCases()) {
        QString error;
        const QVariant value = QMR::parseJson(c.text, &error);
        // A refusal is a good outcome here and ends the case. The error string has to decide this,
        // since an invalid value may also be a null that was read properly.
        if (!error.isEmpty()) continue;
        const QByteArray written = QMR::toJson(value);
        QString again;
        // Compares the two writings and not the two values, because the first writing may lose
        // something. "[1.5e+9999]" reads as infinity and is written as "[null]"; the value
        // changes, but null is written as null again, so the text is stable. Long integers
        // likewise become doubles cut to 15 digits once and then stay put. A case that reads as
        // negative zero does not fit this check: it is written as -0, which reads as the integer 0
        // and is then written as 0.
        EXPECT_EQ(QMR::toJson(QMR::parseJson(written, &again)), written) << c.name;
        // Has to come after the comparison, whose nested parseJson call fills the string. It also
        // covers what the texts alone cannot show: if the first writing were null, a failed second
        // reading would be written as null too, and the two would still match.
        EXPECT_TRUE(again.isEmpty()) << c.name;
    }
}

}  // namespace
