// The four list readers on lists shaped like the files editors, telecine
// and loggers write: each fixture is read through the batch node and its
// events, heading pairs and logged lines compared with a table.
#include "formats/edl/edltext.h"
#include "formats/edl/streamsedl.h"
#include "formats/edl/streamsedlale.h"
#include "formats/edl/streamsedlfcp.h"
#include "formats/edl/streamsedlgvg.h"
#include "tests/formats/support/edllists.h"
#include "tests/support/mediaprobe.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/timecode.h>
}

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;
using Lines = std::vector<std::string>;

// One fixture and what reading it must give. The tables fill it by position, and events and log
// share the type Lines, so swapping those two still compiles and shows up as a failed comparison.
// A new member belongs at the end, or every table has to change.
struct ListCase {
    const char* label;
    // Name under which the text is written to the test folder. CMX and GVG fixtures both end in
    // .edl, so the extension doesn't tell these two dialects apart.
    const char* file;
    // The raw bytes of the list. Line numbers in the expected messages count every line from 1,
    // blank ones and headings included, so adding a line to a fixture shifts the numbers of all
    // messages below it.
    std::string text;
    // One text per event, in the order read. A field that is empty or was refused is left out of
    // the text, as is a track mask of 0. In the mask, video is bit 0 and audio track n is bit n: V
    // with A1 and A2 gives 1 + 2 + 4 = 7.
    Lines events;
    // Heading names and values in file order. This is a vector because a name may come twice: the
    // FLEx fixture has Roll as R1 and later as 7, and both must stay.
    Pairs pairs;
    Lines log;
};

// A FLEx record: the type, then each text at its 0-based column, blanks
// between, as the fixed-column format lays them out.
std::string Flex(const std::string& type, const std::vector<std::pair<size_t, std::string>>& fields) {
    // Fields are expected in rising column order. With "110" and a field at column 10, the line
    // grows from 3 to 10 characters and the text is added there.
    std::string line = type;
    for (const auto& [column, text] : fields) {
        // The padding has to come before the replace, since std::string::replace throws when its
        // position lies past the end. At a position equal to the size it appends.
        if (line.size() < column) line.resize(column, ' ');
        // Overwrites whatever already stands at the column: an earlier text that runs into a later
        // field loses its tail, and the later field keeps its place.
        line.replace(column, text.size(), text);
    }
    // Full records are padded to 80 characters, while longer ones are not cut. Fixtures that need
    // a short record write the string by hand instead.
    if (line.size() < 80) line.resize(80, ' ');
    return line + "\r\n";
}

// Builds the tables anew on each call, so a test may change or move from its copy. Three tests
// share them: the table comparison, the byte order mark and the line ends. A new fixture must
// therefore hold no carriage return as data, since the line-end test strips them all.
std::vector<ListCase> Cases() {
    std::vector<ListCase> cases;

    // Event 003 shows a mask built from two lines: AA/V gives 7, and the AUD line adds tracks 3
    // and 4, 8 + 16, for 31. A clip name goes to the latest event, so the zero-length cut 002
    // keeps its number as its name while the dissolve takes the name. The frame-code line counts
    // from event 004 on, even for 005, written with colons. The bad source out of 005 costs that
    // one field, and 006 keeps the single timecode it has. The M2 line makes no event.
    cases.push_back({"CMX 3600 with notes, dissolves, audio lines, drop frame and CR LF",
                     "reel.edl",
                     "TITLE: REEL ONE   \r\n"                                                                  // 1
                     "FCM: NON-DROP FRAME\r\n"                                                                 // 2
                     "\r\n"                                                                                    // 3
                     "001  AX       V     C        01:00:00:00 01:00:10:00 00:00:00:00 00:00:10:00  \r\n"      // 4
                     "* FROM CLIP NAME:  SHOT 12  \r\n"                                                        // 5
                     "002  AX       V     C        01:00:10:00 01:00:10:00 00:00:10:00 00:00:10:00\r\n"        // 6
                     "002  BX       V     D    030 02:00:00:00 02:00:05:00 00:00:10:00 00:00:15:00\r\n"        // 7
                     "M2   BX       050.0                02:00:00:00\r\n"                                      // 8
                     "* to clip name: Caf\xc3\xa9 sc\xc3\xa8ne\r\n"                                            // 9
                     "003\tCX\tAA/V\tC\t03:00:00:00\t03:00:02:00\t00:00:15:00\t00:00:17:00\r\n"                // 10
                     "AUD  3    4\r\n"                                                                         // 11
                     "fcm:  drop frame\r\n"                                                                    // 12
                     "004  DX       A2    C        04:00:00;02 04:00:01;00 00:00:17;00 00:00:17;28\r\n"        // 13
                     "005  EX       B     C        05:00:00:00 05:00:61:00 00:00:18:00 00:00:19:00\r\n"        // 14
                     "006  FX       NONE  C        06:00:00:00\r\n",                                           // 15
                     {
                         "#=001 clip=SHOT 12 tape=AX start=01:00:00:00 end=01:00:10:00 in=00:00:00:00 "
                         "out=00:00:10:00 tracks=1",
                         "#=002 clip=002 tape=AX start=01:00:10:00 end=01:00:10:00 in=00:00:10:00 out=00:00:10:00 "
                         "tracks=1 incomplete",
                         "#=002 clip=Café scène tape=BX start=02:00:00:00 end=02:00:05:00 in=00:00:10:00 "
                         "out=00:00:15:00 tracks=1",
                         "#=003 clip=003 tape=CX start=03:00:00:00 end=03:00:02:00 in=00:00:15:00 out=00:00:17:00 "
                         "tracks=31",
                         "#=004 clip=004 tape=DX start=04:00:00;02 end=04:00:01;00 in=00:00:17;00 out=00:00:17;28 "
                         "tracks=4 drop",
                         "#=005 clip=005 tape=EX start=05:00:00:00 in=00:00:18:00 out=00:00:19:00 tracks=3 drop "
                         "incomplete",
                         "#=006 clip=006 tape=FX start=06:00:00:00 drop incomplete",
                     },
                     {{"Title", "TITLE: REEL ONE"}},
                     {"line 14: source out \"05:00:61:00\" is not a timecode",
                      "line 15: event 006 has 1 timecodes of 4",
                      "line 6: event 002 ends where it starts (01:00:10:00): it holds no frame"}});

    // Digits after A are single channels here: A12 is A1 and A2, 2 + 4 = 6, and VA1 is 1 + 2 = 3.
    // The comment line and the frame-code line must pass without a message, which the empty log
    // checks.
    cases.push_back({"GVG with digit channels, comments and LF",
                     "gvg.edl",
                     "TITLE: GVG LIST\n"
                     "SMPTE FRAME CODE\n"
                     "# written by a switcher\n"
                     "001  AX  A12   C  01:00:00:00 01:00:05:00 10:00:00:00 10:00:05:00\n"
                     "002  BX  VA1   C  01:00:05:00 01:00:06:00 10:00:05:00 10:00:06:00\n"
                     "003  CX  V     C  01:00:06:00 01:00:07:00 10:00:06:00 10:00:07:00\n",
                     {
                         "#=001 clip=001 tape=AX start=01:00:00:00 end=01:00:05:00 in=10:00:00:00 out=10:00:05:00 "
                         "tracks=6",
                         "#=002 clip=002 tape=BX start=01:00:05:00 end=01:00:06:00 in=10:00:05:00 out=10:00:06:00 "
                         "tracks=3",
                         "#=003 clip=003 tape=CX start=01:00:06:00 end=01:00:07:00 in=10:00:06:00 out=10:00:07:00 "
                         "tracks=1",
                     },
                     {{"Title", "TITLE: GVG LIST"}},
                     {}});

    // The second row has no Name, so its clip name joins the first word of the scene and of the
    // take: "12B two" and "4 x" give 12B_4, while scene and take keep their full text. The last
    // row ends before Tape and fps, so it has no tape and takes the heading's 25, code 9. The
    // column names hold for both data sections. Heading keys come out in capitals, and a heading
    // with a blank value gives no pair.
    cases.push_back({"ALE with heading, columns (its Name the clip name, else scene and take), two data sections and short lines",
                     "log.ale",
                     "Heading\r\n"                                                                            // 1
                     "FIELD_DELIM\tTABS\r\n"                                                                  // 2
                     "VIDEO_FORMAT\t1080\r\n"                                                                 // 3
                     "fps\t25 \r\n"                                                                           // 4
                     "AUDIO_FORMAT\t   \r\n"                                                                  // 5
                     "\r\n"                                                                                   // 6
                     "column\r\n"                                                                             // 7
                     "Name\tTracks\tStart\tEnd\tScene\tTake\tTape\tfps\tDESCRIPT\tComments\r\n"              // 8
                     "\r\n"                                                                                   // 9
                     "Data\r\n"                                                                               // 10
                     "clip1\tVA1A2\t01:00:00:00\t01:00:10:00\t12A\t3\tTAPE1\t25\tA wide shot\tgood take \r\n" // 11
                     "\tA1A2A3A4\t01:00:10:00 \t\t12B two\t4 x\tTAPE1\t23.976\r\n"                            // 12
                     "DATA\r\n"                                                                               // 13
                     "clip3\tV\t02:00:00:00\t02:00:01:00\t\t\tTAPE2\t29.97\r\n"                               // 14
                     "clip4\tV\t02:00:01:00\t2:00:02:00\r\n",                                                 // 15
                     {
                         "clip=clip1 name=A wide shot note=good take take=3 scene=12A tape=TAPE1 start=01:00:00:00 "
                         "end=01:00:10:00 tracks=7 fps=9",
                         "clip=12B_4 take=4 x scene=12B two tape=TAPE1 start=01:00:10:00 tracks=30 fps=7 incomplete",
                         "clip=clip3 tape=TAPE2 start=02:00:00:00 end=02:00:01:00 tracks=1 fps=10",
                         "clip=clip4 start=02:00:01:00 tracks=1 fps=9 incomplete",
                     },
                     {{"VIDEO_FORMAT", "1080"}, {"FPS", "25"}},
                     {"line 15: End \"2:00:02:00\" is not a timecode"}});

    // Text outside a section and data without column names are both logged and skipped, and
    // reading goes on: the later Column and Data sections still give an event. Its clip name is
    // scene and take, 7_1. Start with Duration is enough for a complete event, so no End is asked
    // for. The heading's TAPE stays a pair and is not copied to the row.
    cases.push_back({"ALE data before any Column line, and text before the first section",
                     "nocolumns.ale",
                     "Avid log\n"
                     "heading\n"
                     "TAPE\tT9\n"
                     "data\n"
                     "clip1\tV\n"
                     "column\n"
                     "Scene\tTake\tStart\tDuration\n"
                     "data\n"
                     "7\t1\t01:00:00:00\t00:00:05:00\n",
                     {"clip=7_1 take=1 scene=7 start=01:00:00:00 dur=00:00:05:00"},
                     {{"TAPE", "T9"}},
                     {"line 1: text before the first section is left out",
                      "line 5: a data line before any Column line is left out"}});

    {
        std::string flex;
        flex += Flex("000", {{4, "Title"}, {17, "FLEXTEST"}, {28, "Lab"}, {32, "DEL"}, {36, "Roll"}, {42, "R1"},
                             {53, "Project"}, {61, "DOC"}, {70, "Type"}, {75, "NEG"}});
        flex += Flex("010", {{4, "Trans"}, {10, "Telecine bay 2"}});
        // Producer has a value of blanks, so the expected pairs hold Client but no Producer.
        flex += Flex("011", {{4, "Client"}, {11, "Studio North"}, {41, "Producer"}, {50, "   "}});
        // Roll and Lab already came in the 000 record with other values. Both must appear again in
        // the pairs, in file order, not replace the earlier ones.
        flex += Flex("012", {{4, "Shoot Date"}, {15, "12/01/26"}, {25, "Transfer Date"}, {39, "12/02/26"},
                             {49, "Cam"}, {53, "A"}, {58, "Roll"}, {63, "7"}, {68, "Lab"}, {72, "Fotokem"}});
        flex += Flex("013", {{4, "Notes"}, {10, "Day one"}});
        flex += Flex("110", {{10, "1"}, {24, "1"}, {42, "EARLY"}});  // line 6: before any edit record
        // A 100 record opens an event, and the 110 and 300 records after it fill that event until
        // the next 100. The channels at column 17 give 1 + 2 + 4 = 7 despite the blanks between V
        // and A1A2, and NTSC at column 38 gives rate code 10.
        flex += Flex("100", {{17, "V  A1A2"}, {38, "NTSC"}});
        // The 101, 120 and 200 records hold text in column 10, where a 110 record has its scene.
        // If the reader took them for 110 records, the word "ignored" would show up as a scene.
        flex += Flex("101", {{10, "ignored"}});
        flex += Flex("110", {{10, "12A"}, {24, "3"}, {42, "A001"}});
        flex += Flex("120", {{10, "ignored"}});
        flex += Flex("300", {{32, "01:00:00:00"}, {50, "00:00:10:00"}});
        // Channels written as bare digits are audio tracks: 1234 gives 2 + 4 + 8 + 16 = 30,
        // without video.
        flex += Flex("100", {{17, "1234"}, {38, "PAL "}});
        // Written by hand because it must stay short: 20 characters before the line end, so the
        // scene at column 10 is there but the columns of take and tape lie past the end. A scene
        // without a take doesn't name the clip, so the event is called 1, its index counted from
        // 0.
        flex += "110       14B       \r\n";
        flex += Flex("200", {{10, "ignored"}});
        // PALX is no known standard, so the event has no rate code. The match must cover the whole
        // name, not its first letters.
        flex += Flex("100", {{17, "V"}, {38, "PALX"}});
        flex += "300";  // a record cut after its type, at the end of the file
        cases.push_back({"FLEx with every record type and short lines",
                         "telecine.flx",
                         flex,
                         {
                             "clip=12A_3 take=3 scene=12A tape=A001 start=01:00:00:00 dur=00:00:10:00 tracks=7 fps=10",
                             "clip=1 scene=14B tracks=30 fps=9 incomplete",
                             "clip=2 tracks=1 incomplete",
                         },
                         {{"Title", "FLEXTEST"},
                          {"Lab", "DEL"},
                          {"Roll", "R1"},
                          {"Project", "DOC"},
                          {"Type", "NEG"},
                          {"Trans", "Telecine bay 2"},
                          {"Client", "Studio North"},
                          {"Shoot Date", "12/01/26"},
                          {"Transfer Date", "12/02/26"},
                          {"Cam", "A"},
                          {"Roll", "7"},
                          {"Lab", "Fotokem"},
                          {"Notes", "Day one"}},
                         {"line 6: a 110 record before any 100 record is left out"}});
    }

    // Clip numbers count events from 0, so the blank line uses none up. Each track count becomes a
    // run of bits: 1V 12A gives 1 + 8190 = 8191, and 20A stops at 16 audio tracks, 131071. The
    // byte e9 is Windows-1252 and must come out as UTF-8. The last row has a good end and
    // duration, yet its refused start is not worked out from them: the field stays out and the
    // event is incomplete.
    cases.push_back({"tab-separated batch list with header names, Tracks and Windows-1252 names",
                     "batch.fcp",
                     "Name\tTape\tIn\tOut\tDuration\tmedia start\tMedia End\tTracks\tScene\tLog Note\r\n"     // 1
                     "Interview\tT01\t01:00:00:00\t01:00:30:00\t00:00:30:00\t01:00:00:00\t01:00:30:00\t"
                     "1V 2A\tS1 day\tgood\r\n"                                                                // 2
                     "\r\n"                                                                                   // 3
                     "B-roll\tT01\t01:10:00:00 \t01:10:05:00\t\t01:10:00:00\t\t1V 12A\r\n"                    // 4
                     "Caf\xe9\tT02\t02:00:00:00\r\n"                                                          // 5
                     "Wide\tT02\t02:00:00:00\t02:00:10:00\t00:00:10:00\t2:00:00:00\t02:00:10:00\t1V 20A\r\n", // 6
                     {
                         "clip=0 name=Interview note=good scene=S1 day tape=T01 start=01:00:00:00 end=01:00:30:00 "
                         "in=01:00:00:00 out=01:00:30:00 dur=00:00:30:00 tracks=7",
                         "clip=1 name=B-roll tape=T01 start=01:10:00:00 in=01:10:00:00 out=01:10:05:00 tracks=8191 "
                         "incomplete",
                         "clip=2 name=Café tape=T02 in=02:00:00:00 incomplete",
                         "clip=3 name=Wide tape=T02 end=02:00:10:00 in=02:00:00:00 out=02:00:10:00 dur=00:00:10:00 "
                         "tracks=131071 incomplete",
                     },
                     {},
                     {"line 6: Media Start \"2:00:00:00\" is not a timecode"}});

    // The default mask is video plus audio 1 to 8: 1 + 510 = 511. It applies when the list has no
    // Tracks column at all. In batch.fcp the column exists, and a row that leaves it empty gets no
    // tracks.
    cases.push_back({"batch list without a Tracks column takes video and eight audio tracks",
                     "notracks.fcp",
                     "Name\tMedia Start\tMedia End\nA\t01:00:00:00\t01:00:01:00\n",
                     {"clip=0 name=A start=01:00:00:00 end=01:00:01:00 tracks=511"},
                     {},
                     {}});
    return cases;
}

// Lists shaped as editing, grading and logging programs write them, each
// small enough to show one way a list can take a wrong range from tape.
std::vector<ListCase> ForeignCases() {
    // Unlike the first set, these fixtures are mostly about labels that look right but would give
    // a wrong range. The expected events show the rule in use: a doubtful field is dropped or the
    // event is marked incomplete, with a logged reason, and the rest of the event is kept.
    std::vector<ListCase> cases;

    // For a dissolve or a wipe the incoming clip's name counts, whichever note comes first: event
    // 003 has its "to" note before its "from" note and is still clip_C. Event 004 ends a few
    // frames before it starts. Taken as a crossing of midnight it would last nearly 24 hours, so
    // it is marked incomplete. Event 005 goes from 23:59:59:00 to 00:00:01:00, two seconds ahead,
    // and is accepted.
    cases.push_back({"a dissolve: the zero-length cut before it holds nothing, the dissolve is the incoming clip",
                     "dissolve.edl",
                     "TITLE: DISSOLVE\n"                                                               // 1
                     "FCM: NON-DROP FRAME\n"                                                           // 2
                     "001  A001     V     C        01:00:00:00 01:00:04:14 00:00:00:00 00:00:04:14\n"  // 3
                     "* FROM CLIP NAME: clip_A\n"                                                      // 4
                     "002  A001     V     C        01:00:04:14 01:00:04:14 00:00:04:14 00:00:04:14\n"  // 5
                     "002  B002     V     D    010 01:00:08:08 01:00:08:18 00:00:04:14 00:00:04:24\n"  // 6
                     "* FROM CLIP NAME: clip_A\n"                                                      // 7
                     "* TO CLIP NAME: clip_B\n"                                                        // 8
                     "003  B002     V     W001 010 01:00:08:18 01:00:09:00 00:00:04:24 00:00:05:06\n"  // 9
                     "* TO CLIP NAME: clip_C\n"                                                        // 10
                     "* FROM CLIP NAME: clip_B\n"                                                      // 11
                     "004  B002     V     C        01:00:09:00 01:00:08:20 00:00:05:06 00:00:05:06\n"  // 12
                     "005  C003     V     C        23:59:59:00 00:00:01:00 00:00:05:06 00:00:07:06\n", // 13
                     {
                         "#=001 clip=clip_A tape=A001 start=01:00:00:00 end=01:00:04:14 in=00:00:00:00 "
                         "out=00:00:04:14 tracks=1",
                         "#=002 clip=002 tape=A001 start=01:00:04:14 end=01:00:04:14 in=00:00:04:14 "
                         "out=00:00:04:14 tracks=1 incomplete",
                         "#=002 clip=clip_B tape=B002 start=01:00:08:08 end=01:00:08:18 in=00:00:04:14 "
                         "out=00:00:04:24 tracks=1",
                         "#=003 clip=clip_C tape=B002 start=01:00:08:18 end=01:00:09:00 in=00:00:04:24 "
                         "out=00:00:05:06 tracks=1",
                         "#=004 clip=004 tape=B002 start=01:00:09:00 end=01:00:08:20 in=00:00:05:06 "
                         "out=00:00:05:06 tracks=1 incomplete",
                         // Across midnight: the out lies a little ahead of the in.
                         "#=005 clip=005 tape=C003 start=23:59:59:00 end=00:00:01:00 in=00:00:05:06 "
                         "out=00:00:07:06 tracks=1",
                     },
                     {{"Title", "TITLE: DISSOLVE"}},
                     {"line 5: event 002 ends where it starts (01:00:04:14): it holds no frame",
                      "line 12: event 004 ends at 01:00:08:20, before it starts at 01:00:09:00"}});

    // Drop-frame counting skips labels 00 and 01 at the start of each minute, except every tenth.
    // So 01:01:00:00 is refused in event 002, while 01:10:00:00 stands in 003. Event 001 shows the
    // count: from 59:28 to 1:00:04 is 4 frames, as its record times say, where non-drop counting
    // gives 6. After the second frame-code line the label of 002 is fine in 004. A semicolon still
    // makes an event drop frame there, so 005 loses its start.
    cases.push_back({"the frame-code line makes labels written with colons drop frame",
                     "dropframe.edl",
                     "TITLE: NTSC\n"                                                                   // 1
                     "FCM: DROP FRAME\n"                                                               // 2
                     "001  A001     V     C        00:00:59:28 00:01:00:04 01:00:00:00 01:00:00:04\n"  // 3
                     "002  A001     V     C        01:01:00:00 01:01:05:00 01:00:00:04 01:00:05:04\n"  // 4
                     "003  A001     V     C        01:10:00:00 01:10:00:10 01:00:05:04 01:00:05:14\n"  // 5
                     "FCM: NON-DROP FRAME\n"                                                           // 6
                     "004  A001     V     C        01:01:00:00 01:01:05:00 01:00:05:14 01:00:10:14\n"  // 7
                     "005  A001     V     C        01:02:00;00 01:02:01;00 01:00:10:14 01:00:11:14\n"  // 8
                     "006  A001     V     C        01:02:01;00 01:02:02;00 01:00:11:14 01:00:12:14\n", // 9
                     {
                         "#=001 clip=001 tape=A001 start=00:00:59:28 end=00:01:00:04 in=01:00:00:00 "
                         "out=01:00:00:04 tracks=1 drop",
                         "#=002 clip=002 tape=A001 end=01:01:05:00 in=01:00:00:04 out=01:00:05:04 tracks=1 drop "
                         "incomplete",
                         "#=003 clip=003 tape=A001 start=01:10:00:00 end=01:10:00:10 in=01:00:05:04 "
                         "out=01:00:05:14 tracks=1 drop",
                         "#=004 clip=004 tape=A001 start=01:01:00:00 end=01:01:05:00 in=01:00:05:14 "
                         "out=01:00:10:14 tracks=1",
                         "#=005 clip=005 tape=A001 end=01:02:01;00 in=01:00:10:14 out=01:00:11:14 tracks=1 drop "
                         "incomplete",
                         "#=006 clip=006 tape=A001 start=01:02:01;00 end=01:02:02;00 in=01:00:11:14 "
                         "out=01:00:12:14 tracks=1 drop",
                     },
                     {{"Title", "TITLE: NTSC"}},
                     {"line 4: source in \"01:01:00:00\" does not exist in drop-frame counting",
                      "line 8: source in \"01:02:00;00\" does not exist in drop-frame counting"}});

    // The word NDROP contains DROP, so a plain search for DROP FRAME would take both lines for the
    // same. Event 002 proves the difference: its start 01:01:00:00 exists in non-drop counting
    // alone.
    cases.push_back({"GVG frame-code lines: DROP FRAME CODE counts drop frame, NDROP FRAME CODE does not",
                     "gvgdrop.edl",
                     "DROP FRAME CODE\n"
                     "001  AX  V  C  00:00:59:28 00:01:00:04 01:00:00:00 01:00:00:04\n"
                     "NDROP FRAME CODE\n"
                     "002  AX  V  C  01:01:00:00 01:01:05:00 01:00:00:04 01:00:05:04\n",
                     {
                         "#=001 clip=001 tape=AX start=00:00:59:28 end=00:01:00:04 in=01:00:00:00 out=01:00:00:04 "
                         "tracks=1 drop",
                         "#=002 clip=002 tape=AX start=01:01:00:00 end=01:01:05:00 in=01:00:00:04 out=01:00:05:04 "
                         "tracks=1",
                     },
                     {},
                     {}});

    // A12 gives 6 here, the GVG reading, although the list has no line that names a dialect. The
    // last two events keep all four timecodes but are incomplete, since nothing says which tracks
    // to take. An unreadable field and an absent one have messages of their own. In event 008 the
    // timecodes follow the reel directly, so they can't be found by counting fields from the left.
    cases.push_back({"channel letter codes in a list without a frame-code line, and fields that name no track",
                     "channels.edl",
                     "TITLE: SOUND\n"                                                        // 1
                     "001  AX  A     C  01:00:00:00 01:00:01:00 01:00:00:00 01:00:01:00\n"   // 2
                     "002  AX  AA    C  01:00:01:00 01:00:02:00 01:00:01:00 01:00:02:00\n"   // 3
                     "003  AX  B     C  01:00:02:00 01:00:03:00 01:00:02:00 01:00:03:00\n"   // 4
                     "004  AX  AA/V  C  01:00:03:00 01:00:04:00 01:00:03:00 01:00:04:00\n"   // 5
                     "005  AX  A2/V  C  01:00:04:00 01:00:05:00 01:00:04:00 01:00:05:00\n"   // 6
                     "006  AX  A12   C  01:00:05:00 01:00:06:00 01:00:05:00 01:00:06:00\n"   // 7
                     "007  AX  X     C  01:00:06:00 01:00:07:00 01:00:06:00 01:00:07:00\n"   // 8
                     "008  AX  01:00:07:00 01:00:08:00 01:00:07:00 01:00:08:00\n",           // 9
                     {
                         "#=001 clip=001 tape=AX start=01:00:00:00 end=01:00:01:00 in=01:00:00:00 out=01:00:01:00 "
                         "tracks=2",
                         "#=002 clip=002 tape=AX start=01:00:01:00 end=01:00:02:00 in=01:00:01:00 out=01:00:02:00 "
                         "tracks=6",
                         "#=003 clip=003 tape=AX start=01:00:02:00 end=01:00:03:00 in=01:00:02:00 out=01:00:03:00 "
                         "tracks=3",
                         "#=004 clip=004 tape=AX start=01:00:03:00 end=01:00:04:00 in=01:00:03:00 out=01:00:04:00 "
                         "tracks=7",
                         "#=005 clip=005 tape=AX start=01:00:04:00 end=01:00:05:00 in=01:00:04:00 out=01:00:05:00 "
                         "tracks=5",
                         "#=006 clip=006 tape=AX start=01:00:05:00 end=01:00:06:00 in=01:00:05:00 out=01:00:06:00 "
                         "tracks=6",
                         "#=007 clip=007 tape=AX start=01:00:06:00 end=01:00:07:00 in=01:00:06:00 out=01:00:07:00 "
                         "incomplete",
                         "#=008 clip=008 tape=AX start=01:00:07:00 end=01:00:08:00 in=01:00:07:00 out=01:00:08:00 "
                         "incomplete",
                     },
                     {{"Title", "TITLE: SOUND"}},
                     {"line 8: event 007 has channels \"X\", which name no track",
                      "line 9: event 008 names no channels"}});

    // The reel name is compared whole and without regard to case: blk and Black are generators,
    // while BLUE, which also starts with BL, is an ordinary tape. Generators are not marked
    // incomplete and log nothing.
    cases.push_back({"black and bars are generators: kept with their record times, never a tape",
                     "generators.edl",
                     "FCM: NON-DROP FRAME\n"
                     "001  BL    V  C  00:00:00:00 00:00:02:00 01:00:00:00 01:00:02:00\n"
                     "002  BARS  V  C  00:00:00:00 00:00:10:00 01:00:02:00 01:00:12:00\n"
                     "003  blk   V  C  00:00:00:00 00:00:01:00 01:00:12:00 01:00:13:00\n"
                     "004  Black V  C  00:00:00:00 00:00:01:00 01:00:13:00 01:00:14:00\n"
                     "005  BLUE  V  C  02:00:00:00 02:00:01:00 01:00:14:00 01:00:15:00\n",
                     {
                         "#=001 clip=001 tape=BL start=00:00:00:00 end=00:00:02:00 in=01:00:00:00 out=01:00:02:00 "
                         "tracks=1 generator",
                         "#=002 clip=002 tape=BARS start=00:00:00:00 end=00:00:10:00 in=01:00:02:00 "
                         "out=01:00:12:00 tracks=1 generator",
                         "#=003 clip=003 tape=blk start=00:00:00:00 end=00:00:01:00 in=01:00:12:00 out=01:00:13:00 "
                         "tracks=1 generator",
                         "#=004 clip=004 tape=Black start=00:00:00:00 end=00:00:01:00 in=01:00:13:00 "
                         "out=01:00:14:00 tracks=1 generator",
                         "#=005 clip=005 tape=BLUE start=02:00:00:00 end=02:00:01:00 in=01:00:14:00 "
                         "out=01:00:15:00 tracks=1",
                     },
                     {},
                     {}});

    // With no rate known, the limit is the highest frame count in use, 60, so frames 00 to 59
    // pass. Event 002 has 59, which is kept, and 60, which is refused. A refused record time makes
    // an event incomplete just as a refused source time does.
    cases.push_back({"frame fields beyond 59 in a list that names no rate",
                     "frames.edl",
                     "001  AX  V  C  01:00:05:99 01:00:06:00 00:00:00:00 00:00:00:01\n"
                     "002  AX  V  C  01:00:05:59 01:00:06:00 00:00:00:60 00:00:01:00\n",
                     {
                         "#=001 clip=001 tape=AX end=01:00:06:00 in=00:00:00:00 out=00:00:00:01 tracks=1 incomplete",
                         "#=002 clip=002 tape=AX start=01:00:05:59 end=01:00:06:00 out=00:00:01:00 tracks=1 "
                         "incomplete",
                     },
                     {},
                     {"line 1: source in \"01:00:05:99\" has frame 99, beyond the 60 frames of a second at any rate",
                      "line 2: record in \"00:00:00:60\" has frame 60, beyond the 60 frames of a second at any "
                      "rate"}});

    // Row c is refused at the heading's 25, where frames run from 00 to 24, and row h at its own
    // 23.976, where they end at 23. Row d adds up at 30 labels a second: from frame 29 to frame 05
    // of the next second is 6. Row e crosses a minute in drop-frame counting, so 59;28 to 1:00;02
    // is 2 frames, not 4. In row b End and Duration disagree; both are kept and the event is
    // incomplete.
    cases.push_back({"ALE: frames judged at the row's FPS, else the heading's; End against Duration",
                     "rates.ale",
                     "Heading\n"                                                         // 1
                     "FPS\t25\n"                                                         // 2
                     "Column\n"                                                          // 3
                     "Name\tStart\tEnd\tDuration\tFPS\n"                                 // 4
                     "Data\n"                                                            // 5
                     "a\t01:00:00:00\t01:00:10:00\t00:00:10:00\n"                        // 6
                     "b\t01:00:00:00\t01:00:10:00\t00:00:12:00\n"                        // 7
                     "c\t01:00:00:25\t01:00:01:00\n"                                     // 8
                     "d\t01:00:00:29\t01:00:01:05\t00:00:00:06\t29.97\n"                 // 9
                     "e\t01:00:59;28\t01:01:00;02\t00:00:00;02\t29.97\n"                 // 10
                     "f\t01:00:00:00\t01:00:00:00\t00:00:00:00\n"                        // 11
                     "g\t01:00:00:00\t01:00:01:00\t\t23.976\n"                           // 12
                     "h\t01:00:00:24\t01:00:01:00\t\t23.976\n",                          // 13
                     {
                         "clip=a start=01:00:00:00 end=01:00:10:00 dur=00:00:10:00 fps=9",
                         "clip=b start=01:00:00:00 end=01:00:10:00 dur=00:00:12:00 fps=9 incomplete",
                         "clip=c end=01:00:01:00 fps=9 incomplete",
                         "clip=d start=01:00:00:29 end=01:00:01:05 dur=00:00:00:06 fps=10",
                         "clip=e start=01:00:59;28 end=01:01:00;02 dur=00:00:00;02 fps=10 drop",
                         "clip=f start=01:00:00:00 end=01:00:00:00 dur=00:00:00:00 fps=9 incomplete",
                         "clip=g start=01:00:00:00 end=01:00:01:00 fps=7",
                         "clip=h end=01:00:01:00 fps=7 incomplete",
                     },
                     {{"FPS", "25"}},
                     {"line 7: End 01:00:10:00 and Duration 00:00:12:00 disagree for Start 01:00:00:00",
                      "line 8: Start \"01:00:00:25\" has frame 25, beyond the 25 frames of a second at the list's "
                      "rate",
                      "line 13: Start \"01:00:00:24\" has frame 24, beyond the 24 frames of a second at the list's "
                      "rate",
                      "line 11: the event ends where it starts (01:00:00:00): it holds no frame"}});

    // Row a runs from frame 20 to frame 05 of the next second, which is the rate less 15 frames.
    // Its Duration of 15 fits at 30, so it is accepted, but no rate code is set from that. Row b
    // would need one second to be 20 frames, yet its own label 00:00:00:20 can't exist at a rate
    // of 20, so no rate fits and the two disagree.
    cases.push_back({"ALE without a rate: End and Duration agree when they agree at any rate the labels fit",
                     "norate.ale",
                     "Column\n"
                     "Name\tStart\tEnd\tDuration\n"
                     "Data\n"
                     "a\t01:00:00:20\t01:00:01:05\t00:00:00:15\n"
                     "b\t01:00:00:00\t01:00:01:00\t00:00:00:20\n",
                     {
                         "clip=a start=01:00:00:20 end=01:00:01:05 dur=00:00:00:15",
                         "clip=b start=01:00:00:00 end=01:00:01:00 dur=00:00:00:20 incomplete",
                     },
                     {},
                     {"line 5: End 01:00:01:00 and Duration 00:00:00:20 disagree for Start 01:00:00:00"}});

    {
        std::string flex;
        flex += Flex("100", {{17, "V"}, {38, "HD24"}});                             // 1
        flex += Flex("300", {{32, "01:00:00:24"}, {50, "00:00:01:00"}});            // 2
        flex += Flex("100", {{17, "V"}, {38, "PAL "}});                             // 3
        flex += Flex("300", {{32, "01:00:00:24"}, {50, "00:00:00:00"}});            // 4
        flex += Flex("100", {{17, "V"}, {38, "NTSC"}});                             // 5
        flex += Flex("300", {{32, "01:00:00:29"}, {50, "00:00:00:99"}});            // 6
        cases.push_back({"FLEx: frames judged at the edit record's rate; a zero duration holds nothing",
                         "rates.flx",
                         flex,
                         {
                             "clip=0 dur=00:00:01:00 tracks=1 fps=8 incomplete",
                             "clip=1 start=01:00:00:24 dur=00:00:00:00 tracks=1 fps=9 incomplete",
                             "clip=2 start=01:00:00:29 tracks=1 fps=10 incomplete",
                         },
                         {},
                         {"line 2: start \"01:00:00:24\" has frame 24, beyond the 24 frames of a second at the "
                          "list's rate",
                          "line 6: duration \"00:00:00:99\" has frame 99, beyond the 60 frames of a second at any "
                          "rate",
                          "line 3: the event has no duration: it holds no frame"}});
    }

    // The limit of 60 frames and the generator names hold for this format as well. The refused
    // Media Start is left out while Media End stays. Without a Tracks column both rows take the
    // default mask, the generator included.
    cases.push_back({"tab-separated batch list: frame fields beyond 59, generator tapes",
                     "frames.fcp",
                     "Name\tTape\tMedia Start\tMedia End\n"
                     "a\tT1\t01:00:00:60\t01:00:01:00\n"
                     "b\tBARS\t01:00:00:00\t01:00:01:00\n",
                     {
                         "clip=0 name=a tape=T1 end=01:00:01:00 tracks=511 incomplete",
                         "clip=1 name=b tape=BARS start=01:00:00:00 end=01:00:01:00 tracks=511 generator",
                     },
                     {},
                     {"line 2: Media Start \"01:00:00:60\" has frame 60, beyond the 60 frames of a second at any "
                      "rate"}});
    return cases;
}

// Each list, read through the batch node, gives its table's events, pairs
// and logged lines.
void ExpectListsAsTabled(const char* folderName, const std::vector<ListCase>& cases) {
    // One folder serves all the cases of a call, so a file name used twice is written over. That
    // does no harm here, since each list is read before the next is written.
    const std::string folder = TestOutputFolder(folderName);
    for (const ListCase& c : cases) {
        // Adds the label to each failure below. The checks are EXPECT, so one wrong list shows all
        // its differences and the lists after it still run.
        SCOPED_TRACE(c.label);
        const ReadListResult read = ReadListFile(folder, c.file, c.text);
        // Success is expected for lists with faulty lines too: a bad field or event is told in the
        // log and doesn't fail the read.
        EXPECT_EQ(read.result, STREAMS_OK);
        EXPECT_EQ(read.events, c.events);
        EXPECT_EQ(read.pairs, c.pairs);
        EXPECT_EQ(read.log, c.log);
    }
}

// Uses a folder of its own, so files of the same name from other tests are not written over.
TEST(EdlReaders, ListsAsOtherProgramsWriteThem) { ExpectListsAsTabled("edl_foreign", ForeignCases()); }

// Compares two readings of the same list and not the tables, so it says nothing about whether the
// plain reading is right; the table tests do that. The mark matters most where the first line
// carries meaning, such as the column names of a batch list or the heading word of a log. In
// batch.fcp the Windows-1252 name must read the same although the mark announces UTF-8.
TEST(EdlReaders, AByteOrderMarkChangesNothing) {
    const std::string folder = TestOutputFolder("edl_byte_order_mark");
    std::vector<ListCase> cases = Cases();
    // The temporary vector lives until the loop ends, and its elements are not const, so each case
    // can be moved out instead of copied.
    for (ListCase& c : ForeignCases()) cases.push_back(std::move(c));
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.label);
        const ReadListResult plain = ReadListFile(folder, c.file, c.text);
        // Writes the same file name again, which is fine because the plain reading is already held
        // in memory.
        const ReadListResult marked = ReadListFile(folder, c.file, "\xEF\xBB\xBF" + c.text);
        EXPECT_EQ(marked.result, STREAMS_OK);
        EXPECT_EQ(marked.events, plain.events);
        EXPECT_EQ(marked.pairs, plain.pairs);
        EXPECT_EQ(marked.log, plain.log);
    }
}

TEST(EdlReaders, ListsReadAsTheirWritersMeantThem) { ExpectListsAsTabled("edl_readers", Cases()); }

// Reads each list as written and again without its carriage returns. Events and pairs are
// compared, but not the log. Fixtures that have LF alone are simply read twice.
TEST(EdlReaders, LineEndsDoNotChangeTheList) {
    const std::string folder = TestOutputFolder("edl_line_ends");
    for (const ListCase& c : Cases()) {
        SCOPED_TRACE(c.label);
        std::string lf;
        for (char ch : c.text) {
            if (ch != '\r') lf += ch;
        }
        const ReadListResult crlf = ReadListFile(folder, c.file, c.text);
        const ReadListResult plain = ReadListFile(folder, c.file, lf);
        EXPECT_EQ(plain.events, crlf.events);
        EXPECT_EQ(plain.pairs, crlf.pairs);
    }
}

// The limit is 1024 events and the list has 1030 rows, so six are left out, with a single message
// for all of them.
TEST(EdlReaders, ListsOfMoreThan1024EventsKeepTheFirstAndSaySo) {
    const std::string folder = TestOutputFolder("edl_full");
    std::string fcp = "Name\tMedia Start\tDuration\n";
    for (int i = 0; i < 1030; ++i) fcp += "clip" + std::to_string(i) + "\t01:00:00:00\t00:00:01:00\n";
    const ReadListResult read = ReadListFile(folder, "long.fcp", fcp);
    EXPECT_EQ(read.result, STREAMS_OK);
    // ASSERT, because back() on an empty vector is undefined. With 1024 events the last is
    // clip1023, which shows that the first rows are kept and not the latest.
    ASSERT_EQ(read.events.size(), 1024u);
    EXPECT_EQ(read.events.back(), "clip=1023 name=clip1023 start=01:00:00:00 dur=00:00:01:00 tracks=511");
    EXPECT_EQ(read.log, Lines{"line 1026: the list holds 1024 events; this and every later event is left out"});
}

TEST(EdlReaders, FilesThatAreNoListAreRefused) {
    const std::string folder = TestOutputFolder("edl_refused");
    // NUL bytes: a binary file given a list's extension.
    const ReadListResult binary = ReadListFile(folder, "movie.ale", std::string("Heading\0\0\x01\x02", 12));
    // The fixture starts with a real section word, so a good first line is not enough to be taken
    // for a list. It needs an explicit length, as a string made from the bare literal would end at
    // the first NUL. The 12 counts 7 letters, 4 further bytes and the literal's closing NUL.
    EXPECT_EQ(binary.result, STREAMS_BAD_DATA);
    EXPECT_EQ(binary.events.size(), 0u);

    // Above 16 MiB the file is not loaded at all.
    const std::string big = folder + "/huge.edl";
    // Makes a file one byte over the limit without holding its content in memory. ASSERT stops the
    // test if the command fails, as the next check would then be reading a file that isn't there.
    // The new bytes are zeros, so the result tells the size check from the NUL check: a loaded
    // file would be bad data, not out of room.
    ASSERT_EQ(RunCommand({"truncate", "-s", std::to_string(StreamsEdl::kMaxTextBytes + 1), big}).exitCode, 0);
    EXPECT_EQ(ReadListPath(big).result, STREAMS_NO_ROOM);

    // An empty file has nothing to read, and says so.
    for (const char* name : {"empty.flx", "empty.edl", "empty.ale", "empty.fcp"}) {
        // One name per extension, so each kind of list is tried with no content. The result is a
        // file error, unlike the bad data given for the binary file.
        const ReadListResult empty = ReadListFile(folder, name, "");
        EXPECT_EQ(empty.result, STREAMS_FILE_ERROR) << name;
        EXPECT_NE(empty.logText.find("the file is empty"), std::string::npos) << name << ": " << empty.logText;
    }
}

// Which drop-frame labels exist, and the frame each names, as libavutil
// counts them: a label exists when the frame it names reads back as it.
TEST(EdlReaders, DropFrameLabelsAsLibavutilCountsThem) {
    // The number of frame labels in a second with the true rate behind them: 30 labels at
    // 30000/1001 and 60 at 60000/1001.
    const struct {
        int labels;
        AVRational rate;
    } rates[] = {{30, {30000, 1001}}, {60, {60000, 1001}}};
    for (const auto& r : rates) {
        int refused = 0;
        // A sample of hours and seconds keeps the loops short. Labels are dropped in second 0, so
        // seconds 1 and 59 check the neighbours on both sides of the minute, and every minute is
        // tried because each tenth one drops nothing.
        for (const int hours : {0, 1, 23}) {
            for (int minutes = 0; minutes < 60; ++minutes) {
                for (const int seconds : {0, 1, 59}) {
                    for (int frames = 0; frames < r.labels; ++frames) {
                        char text[AV_TIMECODE_STR_SIZE] = {};
                        // The semicolon before the frames is what makes libavutil count the text
                        // as drop frame; with a colon it would count every label.
                        std::snprintf(text, sizeof(text), "%02d:%02d:%02d;%02d", hours, minutes, seconds, frames);
                        AVTimecode tc = {};
                        // Succeeds for dropped labels too, as libavutil just computes a frame
                        // number. For 00:01:00;00 that is 1800 - 2 = 1798, which reads back as
                        // 00:00:59;28, so comparing the texts shows that the label doesn't exist.
                        ASSERT_EQ(av_timecode_init_from_string(&tc, r.rate, text, nullptr), 0) << text;
                        char back[AV_TIMECODE_STR_SIZE] = {};
                        av_timecode_make_string(&tc, back, 0);
                        const bool exists = std::string(back) == text;
                        const EdlLabel label = EdlLabelOf(text);
                        // An empty fault text means the label is accepted, and that must agree
                        // with libavutil for each label tried. ASSERT ends the test at the first
                        // difference instead of printing thousands.
                        ASSERT_EQ(EdlLabelFault(label, r.labels, true).empty(), exists) << text << " at " << r.labels;
                        if (exists) {
                            // Checked for existing labels alone, as a dropped label has no frame
                            // of its own. For 00:01:00;02 the number is 1802 - 2 = 1800.
                            ASSERT_EQ(EdlLabelFrames(label, r.labels, true), tc.start) << text << " at " << r.labels;
                        }
                        refused += exists ? 0 : 1;
                    }
                }
            }
        }
        // Two labels (four at 60) of 54 minutes of each of three hours.
        EXPECT_EQ(refused, 3 * 54 * r.labels / 15) << r.labels;
    }
}

// A text takes the closest known rate, but within a limit: 29.9 is nearer to 29.97 than to 30 and
// gives 10, while 30.2 is too far from 30 and gives 0. Code 0 means no rate, for empty text and
// for words as well. Blanks around the number don't matter.
TEST(EdlReaders, FrameRateCodeTakesTheNearestRate) {
    const struct {
        const char* text;
        int code;
    } cases[] = {
        {"30", 11},    {"24", 8},     {"29.97", 10}, {"23.976", 7}, {"23.98", 7}, {"25", 9},
        {"59.94", 15}, {"60", 16},    {"50", 14},    {" 25 ", 9},   {"12", 0},    {"", 0},
        {"fast", 0},   {"29.9", 10},  {"30.2", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(StreamsEdl::FrameRateCode(c.text), c.code);
    }
}

// The same field is put through both dialects, because A12 and AAA differ: A12 is 2 in CMX and 6
// in GVG, and AAA is 2 + 4 + 8 = 14 in CMX but unreadable in GVG. NONE gives 0, a valid answer of
// no tracks, and must stay distinct from kUnreadableChannels, which stands for a field that can't
// be read.
TEST(EdlReaders, ChannelCodesByDialect) {
    const struct {
        const char* field;
        int64_t cmx;
        int64_t gvg;
    } cases[] = {
        // The CMX letter codes mean the same in both dialects.
        {"V", 1, 1},    {"A", 2, 2},      {"A2", 4, 4},     {"AA", 6, 6},    {"B", 3, 3},       {"A/V", 3, 3},
        {"A2/V", 5, 5}, {"AA/V", 7, 7},   {"NONE", 0, 0},   {"a2", 4, 4},
        // Other codes by each dialect's rule; a code that names no track
        // says so.
        {"A12", 2, 6},  {"AAA", 14, StreamsEdlGvg::kUnreadableChannels},  {"VA1", 3, 3},
        {"X", StreamsEdlGvg::kUnreadableChannels, StreamsEdlGvg::kUnreadableChannels},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        EXPECT_EQ(StreamsEdlGvg::ChannelMask(c.field, StreamsEdlGvg::kDialectCmx3600), c.cmx);
        EXPECT_EQ(StreamsEdlGvg::ChannelMask(c.field, StreamsEdlGvg::kDialectGvg), c.gvg);
    }
}

// The two formats write tracks differently: the batch list gives counts, so 2A means audio 1 and
// 2, while the log gives names, so A2 is the second track alone. Empty text gives 0 in both, so
// the default of 511 for batch lists without the column doesn't come from TrackMask.
TEST(EdlReaders, TrackFields) {
    EXPECT_EQ(StreamsEdlFcp::TrackMask("1V 2A"), 7);
    EXPECT_EQ(StreamsEdlFcp::TrackMask("1V 12A"), 8191);
    EXPECT_EQ(StreamsEdlFcp::TrackMask("1V 20A"), 131071);
    EXPECT_EQ(StreamsEdlFcp::TrackMask(""), 0);
    EXPECT_EQ(StreamsEdlAle::TrackMask("VA1A2"), 7);
    EXPECT_EQ(StreamsEdlAle::TrackMask("A1A2A3A4"), 30);
    EXPECT_EQ(StreamsEdlAle::TrackMask(""), 0);
}

// A row's rate code is its own FPS, else the heading's; a heading FPS that
// names no rate is said once, whatever the number of rows it leaves
// without one.
TEST(EdlReaders, AleRowsTakeTheHeadingsRateUnlessTheyNameTheirOwn) {
    // Narrower than ListCase: it holds one rate code per event, with 0 for none, and the log. Rows
    // without any timecode still count as events here, so a fixture can leave out the columns it
    // doesn't test.
    struct Case {
        std::string label;
        std::string text;
        std::vector<int64_t> rates;
        Lines log;
    };
    // Has no FPS column, so any code its two rows get must come from the heading put before it.
    const std::string twoRows =
        "Column\nName\tStart\tEnd\nData\na\t01:00:00:00\t01:00:01:00\nb\t01:00:01:00\t01:00:02:00\n";
    // Four kinds of row fall back to the heading or keep their own: with 25 above, 29.97 stays 10,
    // while an empty field, the unknown 17 and a row that ends early each give 9. An unknown rate
    // in a row logs nothing, but one in the heading is told on its own line. An empty value and a
    // line without a value are told alike.
    std::vector<Case> cases = {
        {"heading only", "Heading\nFPS\t23.976\n" + twoRows, {7, 7}, {}},
        {"FPS column only", "Column\nName\tFPS\nData\na\t25\nb\t29.97\nc\t\n", {9, 10, 0}, {}},
        {"both: the row's own FPS wins; an empty, unknown or missing one takes the heading's",
         "Heading\nFPS\t25\nColumn\nName\tFPS\nData\na\t29.97\nb\t\nc\t17\nd\n",
         {10, 9, 9, 9},
         {}},
        {"heading FPS with trailing blanks and CR LF",
         "Heading\r\nFPS\t23.976  \r\nColumn\r\nName\tStart\r\nData\r\na\t01:00:00:00\r\nb\t01:00:00:23 \r\n",
         {7, 7},
         {}},
        {"a heading FPS of no known rate: rows without their own have none, said once",
         "Heading\nFPS\t17\nColumn\nName\tFPS\nData\na\t\nb\t25\nc\t\n",
         {0, 9, 0},
         {"line 2: FPS \"17\" names no frame rate: rows without their own FPS have none"}},
        {"an empty heading FPS", "Heading\nFPS\t \n" + twoRows, {0, 0},
         {"line 2: FPS \"\" names no frame rate: rows without their own FPS have none"}},
        {"a heading FPS without a value", "Heading\nFPS\n" + twoRows, {0, 0},
         {"line 2: FPS \"\" names no frame rate: rows without their own FPS have none"}},
    };
    // Every rate a log may name, as loggers write it.
    const struct {
        const char* text;
        int64_t code;
    } known[] = {
        {"14.985", 1}, {"15", 2},  {"17.982", 3}, {"18", 4},  {"18.981", 5},  {"19", 6},  {"23.976", 7}, {"24", 8},
        {"25", 9},     {"29.97", 10}, {"30", 11}, {"47.952", 12}, {"48", 13}, {"50", 14}, {"59.94", 15}, {"60", 16},
    };
    // Adds a case for each rate, with the rate in the heading and two rows that must both take its
    // code. This checks the texts through the whole reader, where FrameRateCode alone is tested
    // elsewhere.
    for (const auto& rate : known) {
        cases.push_back({std::string("heading FPS ") + rate.text,
                         std::string("Heading\nFPS\t") + rate.text + "\n" + twoRows,
                         {rate.code, rate.code},
                         {}});
    }
    const std::string folder = TestOutputFolder("edl_ale_rates");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const ReadListResult read = ReadListFile(folder, "rates.ale", c.text);
        EXPECT_EQ(read.result, STREAMS_OK);
        EXPECT_EQ(read.rateCodes, c.rates);
        EXPECT_EQ(read.log, c.log);
    }
}

// Calls the parsers directly; they write into the object passed in and leave it alone when the
// text holds no rate.
TEST(EdlReaders, AleRateTexts) {
    StreamsEdlAle ale;
    // Numbers are kilohertz with or without the unit, and short forms stand for the usual rates:
    // 22kHz becomes 22050 and both 44kHz and 44.1 become 44100.
    const struct {
        const char* text;
        uint32_t rate;
    } audio[] = {{"48kHz", 48000}, {"22kHz", 22050}, {"44kHz", 44100}, {"32", 32000}, {"44.1", 44100}};
    for (const auto& c : audio) {
        QOVAudioBase base;
        ale.ParseAudioRate(c.text, base);
        EXPECT_EQ(base.GetSampleRate(), c.rate) << c.text;
    }
    // The rate is the scale divided by the duration: 29.97 is held as 30000 over 1001 and 23.976
    // as 23976 over 1000. Code that compares such pairs has to compare the quotients, not the
    // scales.
    const struct {
        const char* text;
        int64_t scale;
        int64_t duration;
    } video[] = {{"24", 24, 1}, {"25", 25, 1}, {"29.97", 30000, 1001}, {"23.976", 23976, 1000}};
    for (const auto& c : video) {
        QOVTimeBase rate;
        ale.ParseFrameRate(c.text, rate);
        EXPECT_EQ(rate.GetFrameTimeScale(), c.scale) << c.text;
        EXPECT_EQ(rate.GetFrameDuration(), c.duration) << c.text;
    }
    // Neither an empty text nor a word may change the object, so the 30000 expected below is the
    // scale a new QOVTimeBase starts with. A change to that default breaks this check even if the
    // parser is unchanged.
    QOVTimeBase untouched;
    ale.ParseFrameRate("", untouched);
    ale.ParseFrameRate("none", untouched);
    EXPECT_EQ(untouched.GetFrameTimeScale(), 30000);
}

}  // namespace
