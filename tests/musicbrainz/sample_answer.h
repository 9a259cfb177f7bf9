// A disc id answer in the web service's shape (ws/2, fmt=json, with
// inc=artist-credits+recordings+isrcs): the disc is the second medium of a
// two-disc release and the only medium of a compilation whose tracks have
// their own artist credits. A third release lists other discs only.
#pragma once

namespace quillon::test {

// answer_for in the window test finds each exact occurrence of this id in an answer, including the
// trailing '-', and puts the id computed for the loaded disc in its place. So every disc entry
// meant to match the looked-up disc must carry this string unchanged, and every other disc id must
// differ from it.
inline constexpr const char* kSampleDiscId = "49HHV7Eb8UKF3aQiNmu1GR8vKTY-";

// Three releases give the release dialog its cases. In the first, the disc is the medium at
// position 2 of two media, which the dialog shows as "disc 2 of 2". Its credit joins two names
// with " & ". Its third track has a null length and carries its artist credit only under
// "recording". In the second release, the disc is the second of two ids on a single "Enhanced CD",
// so its line has no disc part. Its tracks' credits join with " feat. " and " vs. ", and the names
// use non-ASCII letters. The third release carries only another disc, and the dialog is expected
// to list just two lines.
inline constexpr const char* kSampleAnswer = R"json({
  "id": "49HHV7Eb8UKF3aQiNmu1GR8vKTY-",
  "sectors": 95462,
  "offset-count": 6,
  "offsets": [150, 15363, 32314, 46592, 63414, 80489],
  "releases": [
    {
      "id": "b84ee12a-09ef-421b-82de-0441a926375b",
      "title": "Live at the Harbour",
      "status": "Official",
      "quality": "normal",
      "date": "1998-05-11",
      "country": "GB",
      "barcode": "724349510028",
      "artist-credit": [
        {"name": "The Lanterns", "joinphrase": " & ",
         "artist": {"id": "6a4b2f2c-1c33-4a8e-9d4f-1d7f1f1c0a11", "name": "The Lanterns", "sort-name": "Lanterns, The"}},
        {"name": "Mara Quell", "joinphrase": "",
         "artist": {"id": "0f2c5e9d-77a1-4c0b-8d6e-3b1f9f2e4c22", "name": "Mara Quell", "sort-name": "Quell, Mara"}}
      ],
      "media": [
        {"position": 1, "format": "CD", "title": "", "track-count": 2,
         "discs": [{"id": "lwHl8fGzJyLXQR33ug60E8jhf4k-", "sectors": 180000}],
         "tracks": [
           {"id": "11111111-0000-4000-8000-000000000001", "number": "1", "position": 1, "title": "Opening", "length": 200000,
            "artist-credit": [{"name": "The Lanterns", "joinphrase": "", "artist": {"id": "6a4b2f2c-1c33-4a8e-9d4f-1d7f1f1c0a11", "name": "The Lanterns"}}],
            "recording": {"id": "22222222-0000-4000-8000-000000000001", "title": "Opening", "length": 200000, "isrcs": []}}
         ]},
        {"position": 2, "format": "CD", "title": "", "track-count": 3,
         "discs": [{"id": "49HHV7Eb8UKF3aQiNmu1GR8vKTY-", "sectors": 95462,
                    "offset-count": 6, "offsets": [150, 15363, 32314, 46592, 63414, 80489]}],
         "tracks": [
           {"id": "11111111-0000-4000-8000-000000000011", "number": "1", "position": 1, "title": "Tidewater", "length": 201000,
            "artist-credit": [{"name": "The Lanterns", "joinphrase": "", "artist": {"id": "6a4b2f2c-1c33-4a8e-9d4f-1d7f1f1c0a11", "name": "The Lanterns"}}],
            "recording": {"id": "22222222-0000-4000-8000-000000000011", "title": "Tidewater", "length": 201000,
                          "isrcs": ["GBAYE9800101"]}},
           {"id": "11111111-0000-4000-8000-000000000012", "number": "2", "position": 2, "title": "Gull Song", "length": 180000,
            "artist-credit": [{"name": "Mara Quell", "joinphrase": "", "artist": {"id": "0f2c5e9d-77a1-4c0b-8d6e-3b1f9f2e4c22", "name": "Mara Quell"}}],
            "recording": {"id": "22222222-0000-4000-8000-000000000012", "title": "Gull Song", "length": 180000,
                          "isrcs": ["GBAYE9800102", "GBAYE9800199"]}},
           {"id": "11111111-0000-4000-8000-000000000013", "number": "3", "position": 3, "title": "Lights Out", "length": null,
            "recording": {"id": "22222222-0000-4000-8000-000000000013", "title": "Lights Out", "length": null,
                          "artist-credit": [{"name": "The Lanterns", "joinphrase": "", "artist": {"id": "6a4b2f2c-1c33-4a8e-9d4f-1d7f1f1c0a11", "name": "The Lanterns"}}]}}
         ]}
      ]
    },
    {
      "id": "c0ffee00-1234-4abc-9def-000000000002",
      "title": "Coastal Hits '98",
      "status": "Official",
      "date": "1999",
      "country": "XE",
      "artist-credit": [
        {"name": "Various Artists", "joinphrase": "",
         "artist": {"id": "89ad4ac3-39f7-470e-963a-56509c546377", "name": "Various Artists"}}
      ],
      "media": [
        {"position": 1, "format": "Enhanced CD", "track-count": 2,
         "discs": [{"id": "xxxxxxxxxxxxxxxxxxxxxxxxxxx-"}, {"id": "49HHV7Eb8UKF3aQiNmu1GR8vKTY-"}],
         "tracks": [
           {"id": "33333333-0000-4000-8000-000000000001", "number": "1", "position": 1, "title": "Tidewater (radio edit)", "length": 185000,
            "artist-credit": [{"name": "The Lanterns", "joinphrase": " feat. ", "artist": {"id": "6a4b2f2c-1c33-4a8e-9d4f-1d7f1f1c0a11", "name": "The Lanterns"}},
                              {"name": "Mara Quell", "joinphrase": "", "artist": {"id": "0f2c5e9d-77a1-4c0b-8d6e-3b1f9f2e4c22", "name": "Mara Quell"}}],
            "recording": {"id": "22222222-0000-4000-8000-000000000021", "title": "Tidewater", "isrcs": ["GBAYE9800111"]}},
           {"id": "33333333-0000-4000-8000-000000000002", "number": "2", "position": 2, "title": "Søndre Kyst", "length": 240000,
            "artist-credit": [{"name": "Kåre Nyland", "joinphrase": " vs. ", "artist": {"id": "aaaaaaaa-0000-4000-8000-000000000003", "name": "Kåre Nyland"}},
                              {"name": "DJ Pelle", "joinphrase": "", "artist": {"id": "aaaaaaaa-0000-4000-8000-000000000004", "name": "DJ Pelle"}}],
            "recording": {"id": "22222222-0000-4000-8000-000000000022", "title": "Søndre Kyst", "isrcs": []}}
         ]}
      ]
    },
    {
      "id": "dddddddd-0000-4000-8000-000000000009",
      "title": "Another Pressing",
      "media": [{"position": 1, "format": "CD", "discs": [{"id": "otherdiscidotherdiscidother-"}], "tracks": []}]
    }
  ]
})json";

}  // namespace quillon::test
