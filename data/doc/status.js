// Shows the drive-access status that Quillon appends to the address of a help
// page ("setup.html?ASPI=ASPI ok.|Mirelda"). The text is only ever shown as
// plain text, never interpreted as HTML.
(function () {
  "use strict";

  var EXPLAIN = {
    "ASPI ok.": "The drive-access manager is working: Quillon can talk to your drives.",
    "WNASPI32.dll not found":
      "The drive-access manager libwnaspi32.so was not found beside the program, or it could not be loaded.",
    "GetASPI32SupportInfo not found.":
      "The file libwnaspi32.so that was found is not Quillon's drive-access manager (a function is missing).",
    "SendASPI32Command not found.":
      "The file libwnaspi32.so that was found is not Quillon's drive-access manager (a function is missing).",
    "Too old ASPI layer.": "The drive-access manager reported that it is too old.",
    "Windows ASPI don't support real mode.": "The drive-access manager reported an unsupported mode.",
    "ASPI manager not found.": "The drive-access manager reported that it could not start.",
    "ASPI initialisation error.": "The drive-access manager reported an error while starting."
  };

  function statusFromQuery(search) {
    var match = /[?&]ASPI=([^&]*)/.exec(search || "");
    if (!match) return null;
    var raw = match[1].replace(/\+/g, " ");
    var text;
    try {
      text = decodeURIComponent(raw);
    } catch (e) {
      text = raw;
    }
    var bar = text.indexOf("|");
    if (bar >= 0) text = text.slice(0, bar);
    text = text.trim();
    if (text.length > 200) text = text.slice(0, 200);
    return text;
  }

  function show() {
    var box = document.getElementById("aspi-status");
    if (!box) return;
    var text = statusFromQuery(window.location.search);
    if (text === null || text === "") return;
    var ok = text === "ASPI ok.";
    box.className = "status " + (ok ? "ok" : "bad");
    box.textContent = "";

    var head = document.createElement("strong");
    head.textContent = "Drive access: ";
    box.appendChild(head);
    var code = document.createElement("code");
    code.textContent = text;
    box.appendChild(code);

    var para = document.createElement("p");
    para.textContent = EXPLAIN[text] || "Quillon reported this status when it started.";
    box.appendChild(para);

    if (!ok) {
      var more = document.createElement("p");
      var link = document.createElement("a");
      link.href = "aspi.html";
      link.textContent = "What to do about it";
      more.appendChild(link);
      box.appendChild(more);
    }
    box.hidden = false;
  }

  if (document.readyState === "loading") {
    document.addEventListener("DOMContentLoaded", show);
  } else {
    show();
  }
})();
