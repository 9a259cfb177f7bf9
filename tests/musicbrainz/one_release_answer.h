// The web service's answer for a disc held by one release of one CD (ws/2
// discid, fmt=json, inc=artist-credits+recordings+isrcs), in the shape of
// the service's published examples: the six-track disc of disc_id_test.cpp.
#pragma once

namespace quillon::test {

// Every occurrence of this answer's disc id, at the top and in the medium's "discs" entry, is the
// same string as kSampleDiscId, so the window test's answer_for can replace each one with the id
// of the loaded disc. The track lengths follow from the offsets at 75 sectors a second: track 1
// runs from 150 to 15363, which is 15213 sectors, or 202.84 s, the 202840 ms given. The last track
// runs from 80489 to the 95462 sectors of the disc, 14973 sectors, the 199640 ms given. Only track
// 1's recording has an ISRC, and the window shows the year part of "date".
inline constexpr const char* kOneReleaseAnswer = R"json({
  "id": "49HHV7Eb8UKF3aQiNmu1GR8vKTY-",
  "sectors": 95462,
  "offset-count": 6,
  "offsets": [150, 15363, 32314, 46592, 63414, 80489],
  "releases": [
    {
      "id": "5a9f3c1e-8d2b-4f7a-9c6e-1b2d3e4f5a60",
      "title": "Slow Rivers",
      "status": "Official",
      "quality": "normal",
      "packaging": "Jewel Case",
      "text-representation": {"language": "eng", "script": "Latn"},
      "date": "2003-09-22",
      "country": "DE",
      "barcode": "4006381333931",
      "asin": null,
      "disambiguation": "",
      "artist-credit": [
        {"name": "Ada Brook", "joinphrase": "",
         "artist": {"id": "7b1e2d3c-4a5b-4c6d-8e7f-901234567890", "name": "Ada Brook", "sort-name": "Brook, Ada",
                    "disambiguation": "", "type": "Person"}}
      ],
      "media": [
        {"position": 1, "format": "CD", "format-id": "9712d52a-4509-3d4b-a1a2-67c88c643e31", "title": "",
         "track-count": 6, "track-offset": 0,
         "discs": [{"id": "49HHV7Eb8UKF3aQiNmu1GR8vKTY-", "sectors": 95462, "offset-count": 6,
                    "offsets": [150, 15363, 32314, 46592, 63414, 80489]}],
         "tracks": [
           {"id": "aaaa0001-0000-4000-8000-000000000001", "number": "1", "position": 1, "title": "Spring Melt", "length": 202840,
            "artist-credit": [{"name": "Ada Brook", "joinphrase": "", "artist": {"id": "7b1e2d3c-4a5b-4c6d-8e7f-901234567890", "name": "Ada Brook"}}],
            "recording": {"id": "bbbb0001-0000-4000-8000-000000000001", "title": "Spring Melt", "length": 202840, "video": false,
                          "isrcs": ["DEA620300001"]}},
           {"id": "aaaa0001-0000-4000-8000-000000000002", "number": "2", "position": 2, "title": "Delta", "length": 226013,
            "artist-credit": [{"name": "Ada Brook", "joinphrase": "", "artist": {"id": "7b1e2d3c-4a5b-4c6d-8e7f-901234567890", "name": "Ada Brook"}}],
            "recording": {"id": "bbbb0001-0000-4000-8000-000000000002", "title": "Delta", "length": 226013, "video": false, "isrcs": []}},
           {"id": "aaaa0001-0000-4000-8000-000000000003", "number": "3", "position": 3, "title": "Ferry", "length": 190373,
            "artist-credit": [{"name": "Ada Brook", "joinphrase": "", "artist": {"id": "7b1e2d3c-4a5b-4c6d-8e7f-901234567890", "name": "Ada Brook"}}],
            "recording": {"id": "bbbb0001-0000-4000-8000-000000000003", "title": "Ferry", "length": 190373, "video": false, "isrcs": []}},
           {"id": "aaaa0001-0000-4000-8000-000000000004", "number": "4", "position": 4, "title": "Weir", "length": 224293,
            "artist-credit": [{"name": "Ada Brook", "joinphrase": "", "artist": {"id": "7b1e2d3c-4a5b-4c6d-8e7f-901234567890", "name": "Ada Brook"}}],
            "recording": {"id": "bbbb0001-0000-4000-8000-000000000004", "title": "Weir", "length": 224293, "video": false, "isrcs": []}},
           {"id": "aaaa0001-0000-4000-8000-000000000005", "number": "5", "position": 5, "title": "Estuary", "length": 227666,
            "artist-credit": [{"name": "Ada Brook", "joinphrase": "", "artist": {"id": "7b1e2d3c-4a5b-4c6d-8e7f-901234567890", "name": "Ada Brook"}}],
            "recording": {"id": "bbbb0001-0000-4000-8000-000000000005", "title": "Estuary", "length": 227666, "video": false, "isrcs": []}},
           {"id": "aaaa0001-0000-4000-8000-000000000006", "number": "6", "position": 6, "title": "Open Sea", "length": 199640,
            "artist-credit": [{"name": "Ada Brook", "joinphrase": "", "artist": {"id": "7b1e2d3c-4a5b-4c6d-8e7f-901234567890", "name": "Ada Brook"}}],
            "recording": {"id": "bbbb0001-0000-4000-8000-000000000006", "title": "Open Sea", "length": 199640, "video": false, "isrcs": []}}
         ]}
      ]
    }
  ]
})json";

}  // namespace quillon::test
