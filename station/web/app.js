// The station's page: everything through the JSON API with the token kept in this browser, live
// from the event stream. No framework, no build step.
"use strict";

const TEXTS = {
  en: {
    idle: "idle", "on air": "on air", keyed: "keyed", offline: "no connection",
    tokenPrompt: "Access token", tokenSave: "Use", tokenHint: "tonkarel-cli config get token prints it",
    sendPlaceholder: "Call number or contact", send: "Send", onAir: "On air", pause: "Pause queue",
    level: "Level", keying: "Keying", queue: "Queue", history: "History", call: "Call", contact: "Contact",
    source: "Source", queuedAt: "Queued", onAirAt: "On air", doneAt: "Done", result: "Result",
    contacts: "Contacts and groups", name: "Name", members: "Members", note: "Note", save: "Save",
    membersHint: "or members, comma separated", up: "up", down: "down", remove: "remove", queued: "queued",
    sending: "sending", done: "done", removed: "removed", queuedOk: "Queued: ", badToken: "The token was not accepted.",
    reachHere: "This station", reachNetwork: "Every station", reachStations: "These stations",
    stationsPlaceholder: "north, south", publishedOk: "Published: ",
  },
  de: {
    idle: "Ruhe", "on air": "Sendet", keyed: "Getastet", offline: "keine Verbindung",
    tokenPrompt: "Zugangsschlüssel", tokenSave: "Verwenden", tokenHint: "tonkarel-cli config get token gibt ihn aus",
    sendPlaceholder: "Rufnummer oder Kontakt", send: "Senden", onAir: "Auf Sendung", pause: "Puffer anhalten",
    level: "Pegel", keying: "Tastung", queue: "Warteschlange", history: "Verlauf", call: "Rufnummer",
    contact: "Kontakt", source: "Quelle", queuedAt: "Eingereiht", onAirAt: "Gesendet", doneAt: "Fertig",
    result: "Ergebnis", contacts: "Kontakte und Gruppen", name: "Name", members: "Mitglieder", note: "Notiz",
    save: "Speichern", membersHint: "oder Mitglieder, durch Komma getrennt", up: "hoch", down: "runter",
    remove: "löschen", queued: "wartet", sending: "wird gesendet", done: "gesendet", removed: "gelöscht",
    queuedOk: "Eingereiht: ", badToken: "Der Schlüssel wurde nicht angenommen.",
    reachHere: "Diese Station", reachNetwork: "Alle Stationen", reachStations: "Diese Stationen",
    stationsPlaceholder: "nord, süd", publishedOk: "Veröffentlicht: ",
  },
};
const LANG = (navigator.language || "en").toLowerCase().startsWith("de") ? "de" : "en";
const t = (key) => TEXTS[LANG][key] ?? key;
const $ = (selector) => document.querySelector(selector);

let token = localStorage.getItem("tonkarel-token") || "";
let onAir = null;          // the entry on air, with the time it went on air here
let digitTimer = null;
const DIGIT_MS = 100;

function translate() {
  document.documentElement.lang = LANG;
  for (const node of document.querySelectorAll("[data-t]")) node.textContent = t(node.dataset.t);
  for (const node of document.querySelectorAll("[data-tp]")) node.placeholder = t(node.dataset.tp);
}

async function api(method, path, body) {
  const response = await fetch(path, {
    method,
    headers: { "Authorization": "Bearer " + token, ...(body ? { "Content-Type": "application/json" } : {}) },
    body: body ? JSON.stringify(body) : undefined,
  });
  if (response.status === 401) { askToken(t("badToken")); throw new Error(t("badToken")); }
  const data = response.status === 204 ? null : await response.json();
  if (!response.ok) throw new Error(data && data.error ? data.error : response.statusText);
  return data;
}

function askToken(problem) {
  $("#app").hidden = true;
  $("#login").hidden = false;
  if (problem) say(problem, false);
}

function say(text, ok) {
  const message = $("#message");
  message.textContent = text;
  message.className = ok ? "ok" : "";
}

function cell(row, text, className) {
  const td = row.insertCell();
  td.textContent = text ?? "";
  if (className) td.className = className;
  return td;
}

function time(iso) {
  return iso ? new Date(iso).toLocaleTimeString(LANG) : "";
}

function button(text, action) {
  const b = document.createElement("button");
  b.type = "button";
  b.textContent = text;
  b.addEventListener("click", () => action().catch((error) => say(error.message, false)));
  return b;
}

async function loadQueue() {
  const data = await api("GET", "/api/queue");
  const body = $("#queue tbody");
  body.replaceChildren();
  for (const entry of data.entries) {
    const row = body.insertRow();
    row.dataset.id = entry.id;
    if (entry.result === "on air") row.className = "onair";
    cell(row, entry.position ?? t(entry.result));
    cell(row, entry.call, "call");
    cell(row, entry.contact);
    cell(row, entry.source);
    const actions = cell(row, "");
    if (entry.position !== null) {
      actions.append(
        button("▲", () => api("POST", `/api/queue/${entry.id}/move`, { to: Math.max(0, entry.position - 1) }).then(loadQueue)),
        button("▼", () => api("POST", `/api/queue/${entry.id}/move`, { to: entry.position + 1 }).then(loadQueue)),
        button("✕", () => api("DELETE", `/api/queue/${entry.id}`).then(loadQueue)));
      actions.querySelectorAll("button").forEach((b, i) => b.title = t(["up", "down", "remove"][i]));
    }
  }
}

async function loadHistory() {
  const data = await api("GET", "/api/history?limit=50");
  const body = $("#history tbody");
  body.replaceChildren();
  for (const entry of data.entries) {
    const row = body.insertRow();
    row.dataset.id = entry.id;
    row.dataset.result = entry.result;
    cell(row, entry.call, "call");
    cell(row, entry.contact ? `${entry.contact} ${entry.address || ""}` : "");
    cell(row, time(entry.queued));
    cell(row, time(entry.on_air));
    cell(row, time(entry.done));
    cell(row, t(entry.result));
  }
}

async function loadContacts() {
  const data = await api("GET", "/api/contacts");
  const body = $("#contacts tbody");
  const names = $("#names");
  body.replaceChildren();
  names.replaceChildren();
  for (const contact of data.contacts) {
    const row = body.insertRow();
    cell(row, contact.name);
    for (const label of ["A", "B", "C", "D"]) cell(row, (contact.numbers || {})[label], "call");
    cell(row, (contact.members || []).join(", "));
    cell(row, contact.note);
    cell(row, "").append(button("✕", () => api("DELETE", "/api/contacts/" + encodeURIComponent(contact.name)).then(loadContacts)));
    const option = document.createElement("option");
    option.value = contact.name;
    names.append(option);
  }
}

function showStatus(status) {
  $("#station").textContent = status.station || "";
  const state = $("#state");
  state.textContent = t(status.state);
  state.className = "state " + status.state.replace(" ", "");
  $("#paused").checked = status.paused;
  $("#amplitude").value = String(status.amplitude);
  // A station with a broker can page the others too.
  $("#reach").hidden = !status.broker;
  $("#keying").textContent = status.keying + (status.keyed ? " (" + t("keyed") + ")" : "");
  if (status.on_air && (!onAir || onAir.id !== status.on_air.id))
    startAir(status.on_air, status.on_air.elapsed_ms || 0);
  if (!status.on_air) endAir();
}

// The digits light up one by one as they are heard: 100 ms each from the moment it went on air.
function startAir(entry, elapsedMs) {
  onAir = { ...entry, since: performance.now() - elapsedMs };
  const digits = $("#digits");
  digits.replaceChildren(...[...entry.call].map((digit) => {
    const span = document.createElement("span");
    span.textContent = digit;
    return span;
  }));
  $("#airWho").textContent = entry.contact ? `${entry.contact} ${entry.address || ""}` : "";
  clearInterval(digitTimer);
  digitTimer = setInterval(paintDigits, 25);
  paintDigits();
}

function paintDigits() {
  if (!onAir) return;
  const now = Math.floor((performance.now() - onAir.since) / DIGIT_MS);
  [...$("#digits").children].forEach((span, i) => {
    span.className = i < now ? "heard" : i === now ? "now" : "";
  });
}

function endAir() {
  if (!onAir) return;
  [...$("#digits").children].forEach((span) => span.className = "heard");
  clearInterval(digitTimer);
  onAir = null;
}

async function refresh() {
  showStatus(await api("GET", "/api/status"));
  await Promise.all([loadQueue(), loadHistory(), loadContacts()]);
}

const EVENT_ACTIONS = {
  "queued": () => { loadQueue(); loadHistory(); },
  "removed": () => { loadQueue(); loadHistory(); },
  "moved": () => loadQueue(),
  "on air": (data) => { startAir(data, 0); setState("on air"); loadQueue(); loadHistory(); },
  "done": () => { endAir(); setState("idle"); loadQueue(); loadHistory(); },
  "status": (data) => showStatus(data),
  "error": (data) => say(data.error, false),
};

function setState(state) {
  const node = $("#state");
  node.textContent = t(state);
  node.className = "state " + state.replace(" ", "");
}

// The event stream, read through fetch so that it carries the token in its header (an
// EventSource could only put it in the address).
async function follow() {
  for (;;) {
    try {
      const response = await fetch("/api/events", { headers: { "Authorization": "Bearer " + token } });
      if (response.status === 401) return askToken(t("badToken"));
      const reader = response.body.pipeThrough(new TextDecoderStream()).getReader();
      let buffer = "";
      await refresh();
      for (;;) {
        const { value, done } = await reader.read();
        if (done) break;
        buffer += value;
        let end;
        while ((end = buffer.indexOf("\n\n")) >= 0) {
          const block = buffer.slice(0, end);
          buffer = buffer.slice(end + 2);
          let name = "message", data = "";
          for (const line of block.split("\n")) {
            if (line.startsWith("event: ")) name = line.slice(7);
            else if (line.startsWith("data: ")) data += line.slice(6);
          }
          if (data && EVENT_ACTIONS[name]) EVENT_ACTIONS[name](JSON.parse(data));
        }
      }
    } catch (error) {
      setState("offline");
    }
    await new Promise((resolve) => setTimeout(resolve, 2000));
  }
}

function sendRequest() {
  const target = $("#target").value.trim();
  const repeat = Number($("#repeat").value || 1);
  const body = /^\d{6}$/.test(target) ? { call: target } : { contact: target };
  if (body.contact && $("#address").value) body.address = $("#address").value;
  if (repeat !== 1) body.repeat = repeat;
  const reach = $("#reach").hidden ? "" : $("#reach").value;
  if (reach === "network") body.network = true;
  if (reach === "stations")
    body.stations = $("#stations").value.split(",").map((name) => name.trim()).filter((name) => name);
  return body;
}

function wire() {
  for (const level of [120, 110, 100, 90, 80, 70, 60, 50, 40, 30, 20, 10, 1]) {
    const option = document.createElement("option");
    option.value = option.textContent = String(level);
    $("#amplitude").append(option);
  }
  $("#login").addEventListener("submit", (event) => {
    event.preventDefault();
    token = $("#token").value.trim();
    localStorage.setItem("tonkarel-token", token);
    start();
  });
  $("#sendForm").addEventListener("submit", (event) => {
    event.preventDefault();
    api("POST", "/api/calls", sendRequest())
      .then((data) => {
        say(data.published ? t("publishedOk") + data.published.join(", ")
                           : t("queuedOk") + data.queued.map((e) => e.call).join(", "), true);
        $("#target").value = "";
      })
      .catch((error) => say(error.message, false));
  });
  $("#reach").addEventListener("change", () => { $("#stations").hidden = $("#reach").value !== "stations"; });
  $("#paused").addEventListener("change", () =>
    api("PUT", "/api/status", { paused: $("#paused").checked }).catch((error) => say(error.message, false)));
  $("#amplitude").addEventListener("change", () =>
    api("PUT", "/api/status", { amplitude: Number($("#amplitude").value) }).catch((error) => say(error.message, false)));
  $("#contactForm").addEventListener("submit", (event) => {
    event.preventDefault();
    const name = $("#cName").value.trim();
    const members = $("#cMembers").value.split(",").map((m) => m.trim()).filter(Boolean);
    const body = { note: $("#cNote").value };
    if (members.length) body.members = members;
    else {
      body.numbers = {};
      for (const label of ["A", "B", "C", "D"]) {
        const number = $("#c" + label).value.trim();
        if (number) body.numbers[label] = number;
      }
    }
    api("PUT", "/api/contacts/" + encodeURIComponent(name), body)
      .then(() => { $("#contactForm").reset(); return loadContacts(); })
      .catch((error) => say(error.message, false));
  });
}

function start() {
  if (!token) return askToken();
  $("#login").hidden = true;
  $("#app").hidden = false;
  follow();
}

translate();
wire();
start();
