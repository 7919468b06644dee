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
    address: "Address", repeat: "Repeat", priority: "Priority (4 goes first)", expires: "Expires after (seconds)", expired: "expired", waiting: "waiting", shown: "shown",
    "error 400": "Not accepted", "error 404": "Not found", "error 409": "No longer waiting",
    "error 503": "The station cannot take this now; nothing was changed. Try again.",
    "error other": "The station refused this", "bad call number": "A call number has six digits",
    "unknown contact": "No such contact",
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
    address: "Adresse", repeat: "Wiederholungen", priority: "Vorrang (4 zuerst)", expires: "Verfällt nach (Sekunden)", expired: "abgelaufen", waiting: "wartend", shown: "angezeigt",
    "error 400": "Nicht angenommen", "error 404": "Nicht gefunden", "error 409": "Wartet nicht mehr",
    "error 503": "Die Station kann das gerade nicht annehmen; nichts wurde geändert. Bitte erneut versuchen.",
    "error other": "Die Station hat das abgelehnt", "bad call number": "Eine Rufnummer hat sechs Ziffern",
    "unknown contact": "Diesen Kontakt gibt es nicht",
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
  for (const node of document.querySelectorAll("[data-ta]")) node.setAttribute("aria-label", t(node.dataset.ta));
}

// A server's error in the page's language: what it means by its status, and for the common
// refusals what was wrong; the server's own words stay in the message's tooltip.
const ERROR_KINDS = [[/^bad call number/, "bad call number"], [/is no contact, and a call number/, "bad call number"],
                     [/^unknown contact/, "unknown contact"]];
function errorText(status, serverText) {
  for (const [pattern, key] of ERROR_KINDS)
    if (pattern.test(serverText || "")) return t(key);
  return t(TEXTS.en["error " + status] ? "error " + status : "error other");
}

async function api(method, path, body) {
  const response = await fetch(path, {
    method,
    headers: { "Authorization": "Bearer " + token, ...(body ? { "Content-Type": "application/json" } : {}) },
    body: body ? JSON.stringify(body) : undefined,
  });
  if (response.status === 401) { askToken(t("badToken")); throw new Error(t("badToken")); }
  const data = response.status === 204 ? null : await response.json().catch(() => null);
  if (!response.ok) {
    const error = new Error(errorText(response.status, data && data.error));
    error.detail = data && data.error ? data.error : response.statusText;
    throw error;
  }
  return data;
}

// The login form shows its own message: the rest of the page is hidden then.
function askToken(problem) {
  $("#app").hidden = true;
  $("#login").hidden = false;
  $("#loginMessage").textContent = problem || "";
}

function say(text, ok, detail) {
  const message = $("#message");
  message.textContent = text;
  message.title = detail || "";
  message.className = ok ? "ok" : "";
}
const sayError = (error) => say(error.message, false, error.detail);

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
  b.addEventListener("click", () => action().catch(sayError));
  return b;
}

// Reloads asked for by events, at most one of each per 250 ms whatever the rate of events.
const RELOAD_MS = 250;
const reloads = { queue: null, history: null, status: null };
function reload(what) {
  if (reloads[what]) return;
  reloads[what] = setTimeout(() => {
    reloads[what] = null;
    const load = { queue: loadQueue, history: loadHistory, status: loadStatus }[what];
    load().catch(() => {});
  }, RELOAD_MS);
}

async function loadQueue() {
  const data = await api("GET", "/api/queue");
  const shown = data.entries.filter((entry) => entry.position !== null).length;
  $("#waiting").textContent = `(${data.waiting} ${t("waiting")}` +
    (shown < data.waiting ? `, ${shown} ${t("shown")})` : ")");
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
      actions.querySelectorAll("button").forEach((b, i) => {
        b.title = t(["up", "down", "remove"][i]);
        b.setAttribute("aria-label", `${b.title} ${entry.call}`);
      });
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
    const remove = button("✕", () => api("DELETE", "/api/contacts/" + encodeURIComponent(contact.name)).then(loadContacts));
    remove.title = t("remove");
    remove.setAttribute("aria-label", `${t("remove")} ${contact.name}`);
    cell(row, "").append(remove);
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

// The badge follows the station's own status, asked again after each change and every few
// seconds: a station that stops answering shows "no connection", not a stale "idle".
let statusAsked = 0;
async function loadStatus() {
  const asked = ++statusAsked;
  const timeout = new Promise((_, reject) => setTimeout(() => reject(new Error("timeout")), 4000));
  try {
    const status = await Promise.race([api("GET", "/api/status"), timeout]);
    if (asked === statusAsked) showStatus(status);
  } catch (error) {
    if (asked === statusAsked) setState("offline");
  }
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

// Each event names its entry: a "done" ends only the call it is about (the next one may already
// be on air), and the lists are reloaded behind, at most one of each per 250 ms.
const EVENT_ACTIONS = {
  "queued": () => { reload("queue"); reload("history"); },
  "removed": () => { reload("queue"); reload("history"); },
  "expired": () => { reload("queue"); reload("history"); },
  "moved": () => reload("queue"),
  "on air": (data) => { startAir(data, 0); setState("on air"); reload("queue"); reload("history"); },
  "done": (data) => {
    if (onAir && onAir.id === data.id) endAir();
    reload("status"); reload("queue"); reload("history");
  },
  "status": (data) => showStatus(data),
  "key down": (data) => showStatus(data),
  "key up": (data) => showStatus(data),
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
        // The station writes at least every 15 s; a stream silent for longer is given up.
        const silent = new Promise((resolve) => setTimeout(() => resolve({ silent: true }), 20000));
        const { value, done, silent: gone } = await Promise.race([reader.read(), silent]);
        if (gone) { reader.cancel().catch(() => {}); throw new Error("silent"); }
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
  // Digits are a call number, however many: the station then says what is wrong with it.
  const body = /^\d+$/.test(target) ? { call: target } : { contact: target };
  if (body.contact && $("#address").value) body.address = $("#address").value;
  if (repeat !== 1) body.repeat = repeat;
  const priority = Number($("#priority").value || 0);
  if (priority !== 0) body.priority = priority;
  const expires = Number($("#expires").value || 0);
  if (expires > 0) body.expires = expires;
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
      .catch(sayError);
  });
  $("#reach").addEventListener("change", () => { $("#stations").hidden = $("#reach").value !== "stations"; });
  $("#paused").addEventListener("change", () =>
    api("PUT", "/api/status", { paused: $("#paused").checked }).catch(sayError));
  $("#amplitude").addEventListener("change", () =>
    api("PUT", "/api/status", { amplitude: Number($("#amplitude").value) }).catch(sayError));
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
      .catch(sayError);
  });
}

function start() {
  if (!token) return askToken();
  $("#login").hidden = true;
  $("#app").hidden = false;
  follow();
}

setInterval(() => { if (!$("#app").hidden) loadStatus(); }, 5000);

translate();
wire();
start();
