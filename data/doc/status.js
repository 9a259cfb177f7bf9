// Shows the drive-access status that Quillon gives a help page
// ("?ASPI=ASPI ok.|Mirelda"), and, when the user may not open a drive's
// device, its group and node ("&GROUP=cdrom&NODE=%2Fdev%2Fsg1"). Quillon
// writes the page it opens into its per-user folder with that text in the
// status box's data-query attribute (a plain file: URL opens on every
// desktop); a page opened with the text as its query works too.
// The texts are only ever shown as plain text, never interpreted as HTML.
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

  // Every value of a parameter ("GROUP", "NODE"), decoded, cut short.
  function valuesFromQuery(search, name) {
    var re = new RegExp("[?&]" + name + "=([^&|]*)", "g");
    var values = [];
    var match;
    while ((match = re.exec(search || "")) !== null && values.length < 16) {
      var text;
      try {
        text = decodeURIComponent(match[1].replace(/\+/g, " "));
      } catch (e) {
        text = match[1];
      }
      text = text.trim().slice(0, 64);
      if (text !== "") values.push(text);
    }
    return values;
  }

  function addCode(parent, text) {
    var code = document.createElement("code");
    code.textContent = text;
    parent.appendChild(code);
  }

  // The devices this user may not open and the group that gives access.
  function accessNote(search) {
    var nodes = valuesFromQuery(search, "NODE");
    if (nodes.length === 0) return null;
    var groups = valuesFromQuery(search, "GROUP");
    var note = document.createElement("div");

    var para = document.createElement("p");
    para.appendChild(document.createTextNode("Your user may not open "));
    nodes.forEach(function (node, i) {
      if (i > 0) para.appendChild(document.createTextNode(", "));
      addCode(para, node);
    });
    para.appendChild(document.createTextNode(
      nodes.length > 1 ? ": those drives cannot be used." : ": that drive cannot be used."));
    note.appendChild(para);

    var todo = document.createElement("p");
    if (groups.length > 0) {
      todo.appendChild(document.createTextNode(
        groups.length > 1 ? "Join the groups " : "Join the group "));
      groups.forEach(function (group, i) {
        if (i > 0) todo.appendChild(document.createTextNode(" and "));
        addCode(todo, group);
      });
      todo.appendChild(document.createTextNode(" with "));
      addCode(todo, groups.map(function (g) { return "sudo usermod -aG " + g + " $USER"; }).join("; "));
      todo.appendChild(document.createTextNode(
        ", then log out and log in again: a running session keeps the groups it started with."));
    } else {
      todo.appendChild(document.createTextNode(
        "No group gives read and write access to it: ask the administrator for a rule that does (see "));
      var link = document.createElement("a");
      link.href = "aspi.html#permissions";
      link.textContent = "Drive access";
      todo.appendChild(link);
      todo.appendChild(document.createTextNode(")."));
    }
    note.appendChild(todo);
    return note;
  }

  function show() {
    var box = document.getElementById("aspi-status");
    if (!box) return;
    var search = box.getAttribute("data-query") || window.location.search;
    var text = statusFromQuery(search);
    var note = accessNote(search);
    if ((text === null || text === "") && note === null) return;
    if (text === null || text === "") text = "ASPI ok.";
    var ok = text === "ASPI ok." && note === null;
    box.className = "status " + (ok ? "ok" : "bad");
    box.textContent = "";

    var head = document.createElement("strong");
    head.textContent = "Drive access: ";
    box.appendChild(head);
    var code = document.createElement("code");
    code.textContent = text;
    box.appendChild(code);

    var para = document.createElement("p");
    para.textContent = note !== null && text === "ASPI ok." ?
      "The drive-access manager is working, but:" :
      EXPLAIN[text] || "Quillon reported this status when it started.";
    box.appendChild(para);
    if (note !== null) box.appendChild(note);

    if (!ok && note === null) {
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
