'use strict';
// The web page of a copy without a window. Everything it shows comes from
// the control interface; every text from a peer is put in as text
// (textContent, text nodes), never as HTML.

const page = {
  csrf: '',
  state: {},
  users: [],          // groups, as GET /users gives them
  selected: '',       // the selected user's identifier
  folder: null,       // {user, private, parts}
  downloads: new Map(),
  uploads: new Map(),
  logNext: 0,
  logPending: [],
  logLoaded: false,
  messages: 0,
};

// --- small helpers -----------------------------------------------------------

const $ = (id) => document.getElementById(id);

// An element with attributes and children; strings become text nodes.
function el(tag, attributes, ...children) {
  const node = document.createElement(tag);
  for (const [name, value] of Object.entries(attributes || {})) {
    if (name === 'class') node.className = value;
    else if (name === 'text') node.textContent = value;
    else if (name.startsWith('on')) node.addEventListener(name.slice(2), value);
    else if (value === true) node.setAttribute(name, '');
    else if (value !== false && value !== undefined && value !== null) node.setAttribute(name, String(value));
  }
  for (const child of children)
    if (child !== null && child !== undefined)
      node.append(typeof child === 'string' ? document.createTextNode(child) : child);
  return node;
}

function sizeText(size) {
  if (typeof size !== 'number') return String(size ?? '');
  const units = ['B', 'KB', 'MB', 'GB', 'TB'];
  let value = size, unit = 0;
  while (value >= 1000 && unit < units.length - 1) { value /= 1000; ++unit; }
  return unit === 0 ? `${size} B` : `${value.toFixed(value < 10 ? 1 : 0)} ${units[unit]}`;
}

function notice(text, bad) {
  const shown = $('notice');
  shown.textContent = text || '';
  shown.classList.toggle('bad', !!bad);
}

async function api(method, path, body) {
  const headers = {};
  if (method !== 'GET') headers['X-CSRF-Token'] = page.csrf;
  if (body !== undefined) headers['Content-Type'] = 'application/json';
  const answer = await fetch(path, {
    method, headers, credentials: 'same-origin',
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  if (answer.status === 401) {
    // The session ended: back to the sign-in page.
    window.location.replace('/');
    throw new Error('signed out');
  }
  const json = await answer.json().catch(() => ({}));
  if (!answer.ok) {
    const error = new Error(json.error || `HTTP ${answer.status}`);
    error.status = answer.status;
    throw error;
  }
  return json;
}

// A command from a button: its refusal is shown, not thrown.
async function command(method, path, body) {
  try {
    const answer = await api(method, path, body);
    notice('');
    return answer;
  } catch (error) {
    if (error.message !== 'signed out') notice(error.message, true);
    return null;
  }
}

// Fetches at most once at a time, once more if asked meanwhile.
function coalesced(load) {
  let running = false, again = false;
  const run = async () => {
    if (running) { again = true; return; }
    running = true;
    try { await load(); } catch (e) { /* the next event tries again */ }
    running = false;
    if (again) { again = false; run(); }
  };
  return run;
}

// --- the copy's state ---------------------------------------------------------

const loadState = coalesced(async () => {
  const state = await api('GET', '/state');
  page.state = state;
  $('own-nickname').textContent = state.nickname;
  $('start-state').textContent = state.state;
  $('start-state').className = `badge state-${state.state}`;
  $('state-line').textContent = state.statusLine || '';
  $('users-line').textContent = state.usersLine || '';
  $('own-keyprint').textContent = state.keyprint ? `This copy's keyprint: ${state.keyprint}` : '';
  $('start-button').disabled = state.state === 'running' || state.state === 'starting';
});

// --- users ----------------------------------------------------------------------

function findUser(identifier) {
  for (const group of page.users)
    for (const user of group.users)
      if (user.identifier === identifier) return user;
  return null;
}

function userRow(user) {
  const lock = user.keyChanged ? el('span', {class: 'lock changed', title: `Shows another key: ${user.offeredKeyprint || ''}`, 'aria-label': 'key changed'})
    : user.secure ? el('span', {class: 'lock', title: `Secure, keyprint ${user.keyprint}`, 'aria-label': 'secure'}) : null;
  const row = el('li', {class: `user status-${user.status}` + (user.identifier === page.selected ? ' selected' : ''),
                        'data-id': user.identifier, tabindex: 0, role: 'button'},
    el('span', {class: 'dot', title: user.status}),
    el('span', {class: 'nick', text: user.nickname}),
    lock,
    el('span', {class: 'word', text: user.status}));
  const choose = () => selectUser(user.identifier);
  row.addEventListener('click', choose);
  row.addEventListener('keydown', (event) => { if (event.key === 'Enter' || event.key === ' ') { event.preventDefault(); choose(); } });
  return row;
}

const loadUsers = coalesced(async () => {
  const tree = await api('GET', '/users');
  page.users = tree.groups || [];
  const groups = page.users.map((group) => el('section', {class: 'group'},
    el('h3', {class: 'group-name', text: group.name}),
    el('ul', {class: 'user-list'}, ...group.users.map(userRow))));
  $('users').replaceChildren(...groups);
  showUserPanel();
});

function selectUser(identifier) {
  page.selected = identifier;
  for (const row of document.querySelectorAll('#users li.user'))
    row.classList.toggle('selected', row.dataset.id === identifier);
  showUserPanel();
}

function showUserPanel() {
  const user = findUser(page.selected);
  const panel = $('user-panel');
  panel.hidden = !user;
  if (!user) return;
  $('user-name').textContent = user.nickname;
  $('user-status').textContent = user.status;
  $('user-address').textContent = `${user.address} · ${user.group} · ${user.identifier}`;
  $('user-key').textContent = user.keyChanged ? `Shows another key: ${user.offeredKeyprint} (pinned: ${user.keyprint})`
    : user.keyprint ? `Keyprint: ${user.keyprint}` : 'No key pinned: plain connection';
  const own = user.status === 'own';
  $('explore-button').disabled = own;
  const favourite = user.group === 'Favorite users';
  $('fav-button').textContent = favourite ? 'Remove from favorites' : 'Add to favorites';
  $('fav-button').hidden = own || user.group === 'Local NetWork';
  const member = user.group === 'Local NetWork';
  $('network-button').textContent = member ? 'Remove from my NetWork' : 'Add to my NetWork';
  $('network-button').hidden = !(member || user.status === 'reaches-us');
  $('trust-button').hidden = !user.keyChanged;
  $('message-form').hidden = own;
  $('private-form').hidden = own;
}

// --- the explorer ------------------------------------------------------------------

function folderPath(folder) {
  const base = `/users/${encodeURIComponent(folder.user)}/${folder.private ? 'private' : 'files'}`;
  return base + folder.parts.map((part) => '/' + encodeURIComponent(part)).join('');
}

function showTab(name) {
  for (const button of document.querySelectorAll('.tabs button'))
    button.setAttribute('aria-selected', String(button.dataset.tab === name));
  for (const tab of document.querySelectorAll('.tab'))
    tab.hidden = tab.id !== `tab-${name}`;
}

async function openFolder(folder, ask) {
  page.folder = folder;
  showTab('explorer');
  renderFolder(null);
  if (ask) await command('POST', folderPath(folder));
  loadFolder();
}

const loadFolder = coalesced(async () => {
  const folder = page.folder;
  if (!folder) return;
  try {
    const listing = await api('GET', folderPath(folder));
    if (folder === page.folder) renderFolder(listing);
  } catch (error) {
    if (folder === page.folder) $('explorer-status').textContent = error.message;
  }
});

function renderFolder(listing) {
  const folder = page.folder;
  const user = folder ? findUser(folder.user) : null;
  const who = user ? user.nickname : (folder ? folder.user : '');
  $('explorer-path').textContent = folder ? `${who}${folder.private ? ' (private)' : ''}: \\${folder.parts.join('\\')}` : 'Choose a user and eXplore';
  $('explorer-up').disabled = !folder || folder.parts.length === 0;
  $('explorer-refresh').disabled = !folder;
  // "Download folder" takes the shared folder and what is below it.
  $('explorer-folder-download').hidden = !folder || folder.private;
  if (!listing) {
    $('explorer-entries').replaceChildren();
    $('explorer-status').textContent = folder ? 'Asking…' : '';
    return;
  }
  const count = listing.entries.length;
  $('explorer-status').textContent = listing.complete ? `${count} ${count === 1 ? 'entry' : 'entries'}` : 'Listing…';
  const rows = listing.entries.map((entry) => {
    if (entry.folder) {
      const parts = [...folder.parts, entry.name];
      const open = () => openFolder({...folder, parts}, true);
      const whole = folder.private ? null : el('button', {type: 'button', class: 'download-folder quiet',
        onclick: () => startFolderDownload(folder.user, parts)}, 'Download folder');
      return el('tr', {class: 'folder', 'data-name': entry.name},
        el('td', {}, el('button', {type: 'button', class: 'link', onclick: open}, el('span', {class: 'folder-icon'}), entry.name)),
        el('td', {class: 'num'}), el('td', {}, whole));
    }
    const download = el('button', {type: 'button', class: 'download',
      onclick: () => startDownload(folder.user, entry.path, entry.size)}, 'Download');
    return el('tr', {class: 'file', 'data-name': entry.name},
      el('td', {text: entry.name}), el('td', {class: 'num', text: sizeText(entry.size), title: String(entry.size)}),
      el('td', {}, download));
  });
  $('explorer-entries').replaceChildren(...rows);
}

async function startFolderDownload(user, parts) {
  const answer = await command('POST', '/downloads', {user, folder: parts.join('/')});
  if (!answer) return;
  applyRows('downloads', answer.downloads || [], []);
  const name = parts.length ? parts[parts.length - 1] : 'the shared folder';
  notice(`Download folder: ${name}, ${(answer.downloads || []).length} files so far`);
}

async function startDownload(user, path, size) {
  const answer = await command('POST', '/downloads', {user, path, size});
  if (answer && answer.download) {
    applyRows('downloads', [answer.download], []);
    notice(`Downloading ${answer.download.name}`);
  }
}

// --- search ------------------------------------------------------------------------

const loadSearch = coalesced(async () => {
  const search = await api('GET', '/search');
  $('search-state').textContent = search.state || '';
  const rows = (search.results || []).map((hit) => el('tr', {'data-path': hit.path},
    el('td', {text: hit.path}),
    el('td', {class: 'num', text: sizeText(hit.size), title: String(hit.size)}),
    el('td', {text: hit.user}),
    el('td', {}, el('button', {type: 'button', class: 'download',
      onclick: () => startDownload(hit.identifier, hit.path, typeof hit.size === 'number' ? hit.size : undefined)}, 'Download'))));
  $('search-results').replaceChildren(...rows);
});

// --- transfers ---------------------------------------------------------------------

const Priorities = [[2, 'Highest'], [1, 'Higher'], [0, 'Normal'], [-1, 'Lower'], [-2, 'Lowest']];

// A row is made once and then updated in place, so that a menu or a button
// under the pointer stays what it is while the numbers change.
function makeTransferRow(kind, id) {
  const base = `/${kind}/${id}`;
  const parts = {
    name: el('td', {class: 'name'}),
    size: el('td', {class: 'num'}),
    fill: el('div', {class: 'fill'}),
    percent: el('span', {class: 'percent'}),
    speed: el('td', {class: 'num speed'}),
    status: el('td', {class: 'status'}),
    priority: el('select', {class: 'priority', 'aria-label': 'Priority',
      onchange: (event) => command('POST', `${base}/priority`, {priority: Number(event.target.value)})},
      ...Priorities.map(([value, name]) => el('option', {value}, name))),
    user: el('td'),
    buttons: kind === 'downloads'
      ? [el('button', {type: 'button', class: 'stop', onclick: () => command('POST', `${base}/stop`)}, 'Stop'),
         el('button', {type: 'button', class: 'resume', onclick: () => command('POST', `${base}/resume`)}, 'Resume'),
         el('button', {type: 'button', class: 'cancel', onclick: () => command('POST', `${base}/cancel`)}, 'Cancel')]
      : [el('button', {type: 'button', class: 'cancel', onclick: () => command('POST', `${base}/cancel`)}, 'Cancel')],
  };
  parts.bar = el('div', {class: 'bar', role: 'progressbar', 'aria-valuemin': 0, 'aria-valuemax': 100}, parts.fill, parts.percent);
  parts.tr = el('tr', {'data-id': id}, parts.name, parts.size, el('td', {class: 'progress'}, parts.bar), parts.speed,
    parts.status, el('td', {}, parts.priority), parts.user, el('td', {class: 'actions'}, ...parts.buttons));
  return parts;
}

function updateTransferRow(kind, parts, row) {
  const percent = Math.max(0, Math.min(100, row.percent || 0));
  parts.name.textContent = row.name;
  parts.size.textContent = sizeText(row.size);
  parts.size.title = String(row.size);
  parts.fill.style.width = `${percent}%`;
  parts.percent.textContent = `${percent} %`;
  parts.bar.setAttribute('aria-valuenow', String(percent));
  parts.speed.textContent = row.speed || '';
  parts.status.textContent = row.status || '';
  parts.user.textContent = row.user || '';
  parts.tr.className = `status-${(row.status || '').replace(/[^A-Za-z]/g, '').toLowerCase()}`;
  if (document.activeElement !== parts.priority) parts.priority.value = String(row.priorityLevel ?? 0);
  // Offered as the list's menu offers them for the row.
  const offers = row.offers || {};
  parts.priority.disabled = !offers.priority;
  const names = kind === 'downloads' ? ['stop', 'resume', 'cancel'] : ['cancel'];
  names.forEach((name, i) => { parts.buttons[i].disabled = !offers[name]; });
}

const shownRows = {downloads: new Map(), uploads: new Map()};

function renderTransfers(kind) {
  const shown = shownRows[kind];
  for (const [id, parts] of shown)
    if (!page[kind].has(id)) { parts.tr.remove(); shown.delete(id); }
  for (const [id, row] of page[kind]) {
    let parts = shown.get(id);
    if (!parts) {
      parts = makeTransferRow(kind, id);
      shown.set(id, parts);
      $(kind).append(parts.tr);
    }
    updateTransferRow(kind, parts, row);
  }
  const running = [...page.downloads.values(), ...page.uploads.values()]
    .filter((row) => /^(Downloading|Uploading)/.test(row.status || '')).length;
  $('transfer-count').textContent = running ? String(running) : '';
}

function applyRows(kind, rows, removed) {
  for (const id of removed || []) page[kind].delete(id);
  for (const row of rows || []) page[kind].set(row.id, row);
  renderTransfers(kind);
}

async function loadTransfers(kind) {
  const answer = await api('GET', `/${kind}`);
  page[kind] = new Map(answer[kind].map((row) => [row.id, row]));
  renderTransfers(kind);
}

// --- log and messages -----------------------------------------------------------------

const LogShown = 1000;

function appendLog(entry) {
  const log = $('log');
  log.append(el('li', {class: `colour-${entry.colour}`, 'data-number': entry.number}, entry.lines.join('\n')));
  while (log.childElementCount > LogShown) log.firstElementChild.remove();
}

function logEvent(data) {
  if (data.reset) { loadLog(); return; }
  if (!page.logLoaded) { page.logPending.push(data); return; }
  if (data.number < page.logNext) return;
  appendLog(data);
  page.logNext = data.number + 1;
}

const loadLog = coalesced(async () => {
  page.logLoaded = false;
  const answer = await api('GET', '/log');
  $('log').replaceChildren();
  for (const entry of answer.entries) appendLog(entry);
  page.logNext = answer.next;
  page.logLoaded = true;
  const pending = page.logPending;
  page.logPending = [];
  for (const entry of pending) logEvent(entry);
});

function messageEvent(data) {
  const reply = el('button', {type: 'button', class: 'quiet', onclick: () => {
    selectUser(data.identifier);
    $('message-text').focus();
  }}, 'Reply');
  $('messages').prepend(el('li', {},
    el('span', {class: 'from', text: data.from}), el('span', {class: 'text', text: data.text}), data.identifier ? reply : null));
  page.messages += 1;
  $('message-count').textContent = String(page.messages);
}

// --- settings ---------------------------------------------------------------------------

async function loadSettings() {
  const settings = await api('GET', '/settings');
  $('set-nickname').value = settings.nickname;
  $('set-shared').value = settings.shared_folder;
  $('set-downloads').value = settings.downloads_folder;
  $('set-maxup').value = settings.max_up;
  $('set-board').checked = settings.board;
  $('set-boardmsg').value = settings.board_message;
  $('set-maxbbc').value = settings.max_bbc;
  $('board-running').textContent = settings.boardRunning ? '(running)' : '(not running)';
  const state = await api('GET', '/state');
  $('set-downlimit').value = state.downloadLimit;
  $('set-uplimit').value = state.uploadLimit;
  $('set-atonce').value = state.downloadsAtOnce;
}

async function saveSettings(event) {
  event.preventDefault();
  const body = {
    nickname: $('set-nickname').value,
    shared_folder: $('set-shared').value,
    downloads_folder: $('set-downloads').value,
    max_up: Number($('set-maxup').value),
    board: $('set-board').checked,
    board_message: $('set-boardmsg').value,
    max_bbc: Number($('set-maxbbc').value),
  };
  const answer = await command('POST', '/settings', body);
  // The transfer limits are in force at once, as the window's are.
  const limits = answer && await command('POST', '/limits', {
    downloadLimit: Number($('set-downlimit').value),
    uploadLimit: Number($('set-uplimit').value),
    downloadsAtOnce: Number($('set-atonce').value),
  });
  $('settings-result').textContent = answer && limits ? (answer.note ? `Saved: ${answer.note}` : 'Saved') : '';
  if (answer) loadSettings();
}

// --- live updates --------------------------------------------------------------------------

function openEvents() {
  const events = new EventSource('/events');
  const live = $('live');
  events.onopen = () => {
    live.classList.add('on');
    // Whatever changed while the stream was down.
    loadEverything();
  };
  events.onerror = () => {
    live.classList.remove('on');
    // Refused for good (the session ended): the sign-in page, through api().
    if (events.readyState === EventSource.CLOSED) api('GET', '/session').catch(() => {});
  };
  const on = (name, handle) => events.addEventListener(name, (event) => handle(JSON.parse(event.data)));
  on('state', () => loadState());
  on('users', () => loadUsers());
  on('search', () => loadSearch());
  on('files', () => loadFolder());
  on('downloads', (data) => applyRows('downloads', data.rows, data.removed));
  on('uploads', (data) => applyRows('uploads', data.rows, data.removed));
  on('log', logEvent);
  on('message', messageEvent);
}

function loadEverything() {
  loadState();
  loadUsers();
  loadSearch();
  loadFolder();
  loadTransfers('downloads');
  loadTransfers('uploads');
  loadLog();
}

// --- wiring --------------------------------------------------------------------------------

function wire() {
  for (const button of document.querySelectorAll('.tabs button'))
    button.addEventListener('click', () => showTab(button.dataset.tab));
  $('start-button').addEventListener('click', () => command('POST', '/start'));
  $('signout').addEventListener('click', async () => {
    await command('DELETE', '/session');
    window.location.replace('/');
  });
  $('explore-button').addEventListener('click', () => {
    if (page.selected) openFolder({user: page.selected, private: false, parts: []}, true);
  });
  $('private-form').addEventListener('submit', async (event) => {
    event.preventDefault();
    const password = $('private-password').value;
    if (!page.selected || !password) return;
    $('private-password').value = '';
    const folder = {user: page.selected, private: true, parts: []};
    page.folder = folder;
    showTab('explorer');
    renderFolder(null);
    await command('POST', folderPath(folder), {password});
    loadFolder();
  });
  $('fav-button').addEventListener('click', () => {
    const user = findUser(page.selected);
    if (user) command(user.group === 'Favorite users' ? 'DELETE' : 'POST', `/users/${encodeURIComponent(user.identifier)}/favorite`);
  });
  $('network-button').addEventListener('click', () => {
    const user = findUser(page.selected);
    if (user) command(user.group === 'Local NetWork' ? 'DELETE' : 'POST', `/users/${encodeURIComponent(user.identifier)}/network`);
  });
  $('trust-button').addEventListener('click', () => {
    if (page.selected) command('POST', `/users/${encodeURIComponent(page.selected)}/trust`);
  });
  $('message-form').addEventListener('submit', async (event) => {
    event.preventDefault();
    const text = $('message-text').value;
    if (!page.selected || !text) return;
    if (await command('POST', `/users/${encodeURIComponent(page.selected)}/messages`, {text})) {
      $('message-text').value = '';
      notice('Message sent: the log tells whether it arrived');
    }
  });
  $('explorer-up').addEventListener('click', () => {
    if (page.folder && page.folder.parts.length) openFolder({...page.folder, parts: page.folder.parts.slice(0, -1)}, false);
  });
  $('explorer-refresh').addEventListener('click', () => { if (page.folder) openFolder(page.folder, true); });
  $('explorer-folder-download').addEventListener('click', () => {
    if (page.folder && !page.folder.private) startFolderDownload(page.folder.user, page.folder.parts);
  });
  $('search-form').addEventListener('submit', async (event) => {
    event.preventDefault();
    if (await command('POST', '/search', {keywords: $('search-keywords').value})) loadSearch();
  });
  $('settings-form').addEventListener('submit', saveSettings);
}

async function main() {
  wire();
  showTab('explorer');
  renderFolder(null);
  try {
    const session = await api('GET', '/session');
    page.csrf = session.csrf;
  } catch (e) {
    return;
  }
  loadEverything();
  loadSettings();
  openEvents();
}

main();
