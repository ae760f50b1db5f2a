// The console page: the plug-in's description and settings, the channels and what arrives on
// each, pushed by the server as a sampled stream.
import { element, renderForm, formValues, updateForm, markRejections } from './controls.js';
import { renderLine } from './lines.js';
import { drawRate } from './chart.js';
import { formatTime } from './time.js';

const MAX_SHOWN_LINES = 50;
// The stream pushes four times a second: this long without an update, the host is gone or stuck.
const HOST_SILENT_MS = 1500;
// A stream that ended is opened again this often until the host answers.
const STREAM_RETRY_MS = 1000;
const channelViews = new Map();
let plugin = null;
let lastEventNumber = 0;
let listeningPort = '?';
let lastUpdateAt = Date.now();
let hostLost = false;
const token = takeToken();

// A console on another address than loopback prints its URL with ?token=. The page keeps the
// token in this tab's storage, which belongs to this console's origin alone (its port included),
// and sends it itself: no cookie, so the browser never hands it to another service of the host.
function takeToken() {
  const fromUrl = new URLSearchParams(location.search).get('token');
  if (fromUrl) {
    sessionStorage.setItem('aclhost-token', fromUrl);
    history.replaceState(null, '', location.pathname);
  }
  return sessionStorage.getItem('aclhost-token') || '';
}

async function call(method, path, body) {
  const options = {method, headers: {}};
  if (token) {
    options.headers['X-Console-Token'] = token;
  }
  if (method !== 'GET') {
    options.headers['Content-Type'] = 'application/json';
    options.body = JSON.stringify(body ?? {});
  }
  const response = await fetch(path, options);
  const answer = await response.json();
  if (method === 'GET' && !response.ok) {
    throw new Error((answer.errors || [response.statusText]).join('\n'));
  }
  return answer;
}

function pageOf(pluginId) {
  const page = plugin.channel_pages.find((p) => p.plugin_id === pluginId);
  return page ? page.items : [];
}

function showErrors(id, errors) {
  document.getElementById(id).textContent = (errors || []).join('\n');
}

function renderPlugin() {
  document.getElementById('plugin-name').textContent = plugin.device_info.name;
  const box = document.getElementById('plugin');
  const table = element('table', {class: 'plugin-table'});
  for (const [key, value] of Object.entries(plugin.device_info)) {
    const row = element('tr');
    row.append(element('th', {}, key), element('td', {}, value));
    table.append(row);
  }
  const category = element('tr');
  category.append(element('th', {}, 'category'), element('td', {}, `${plugin.category.name} (${plugin.category.value})`));
  table.append(category);
  box.replaceChildren(table);
  box.append(element('h3', {}, 'Channel types'));
  for (const relation of plugin.channel_relation) {
    const children = (plugin.child_types[relation.plugin_id] || []).join(', ') || 'none';
    box.append(element('p', {}, `${relation.plugin_id} "${relation.name}" (${relation.info}): ` +
      `${relation.min}..${relation.max} channels, child types ${children}`));
  }
  box.append(element('h3', {}, 'Supported events'));
  for (const [owner, events] of Object.entries(plugin.supported_events)) {
    box.append(element('p', {}, `${owner}: ${events.map((e) => `${e.id} ${e.name}`).join(', ') || 'none'}`));
  }
  box.append(element('h3', {}, 'Filter profiles'));
  for (const profile of plugin.filter_profiles) {
    box.append(element('p', {}, `${profile.plugin_id}: language ${profile.language_name}, transaction time-out ` +
      `${profile.transaction_timeout}, ${profile.filter_items.length} filter rules, ${profile.tag_items.length} tags`));
  }
  const typeSelect = document.getElementById('add-type');
  typeSelect.replaceChildren();
  for (const type of plugin.channel_types) {
    typeSelect.append(element('option', {value: type}, type));
  }
  renderAddFields();
}

function renderAddFields() {
  const type = document.getElementById('add-type').value;
  renderForm(document.getElementById('add-fields'), pageOf(type), 'add', {});
  const relation = plugin.channel_relation.find((r) => r.plugin_id === type);
  document.getElementById('add-limit').textContent = relation ? `${relation.max} channels at most` : '';
}

function createChannelView(channel) {
  const section = element('section', {class: 'channel', 'data-channel-id': channel.id});
  const title = element('h3');
  const form = element('form', {class: 'channel-form', novalidate: ''});
  renderForm(form, pageOf(channel.plugin_id), `ch${channel.id}`, channel.settings);
  const errors = element('p', {class: 'errors', role: 'alert'});
  const apply = element('button', {type: 'button', class: 'channel-apply'}, 'Apply');
  const remove = element('button', {type: 'button', class: 'channel-delete'}, 'Delete');
  const counters = element('p', {class: 'note channel-counters'}, 'deliveries 0');
  const canvas = element('canvas', {class: 'rate'});
  const lines = element('ul', {class: 'lines'});
  section.append(title, form, errors, apply, remove, counters, canvas, lines);
  apply.addEventListener('click', async () => {
    const answer = await call('POST', `/api/channels/${channel.id}`, {values: formValues(form)});
    afterChange(answer, form, errors);
  });
  remove.addEventListener('click', async () => {
    if (!window.confirm(`Delete channel ${channel.id}${channel.name ? ' (' + channel.name + ')' : ''}?`)) {
      return;
    }
    const answer = await call('DELETE', `/api/channels/${channel.id}`);
    afterChange(answer, null, errors);
  });
  document.getElementById('channels').append(section);
  return {section, title, form, counters, canvas, lines};
}

function renderChannels(channels) {
  // IDs are texts end to end: a JavaScript number would merge IDs above 2^53.
  const wanted = new Set(channels.map((c) => c.id));
  for (const [id, view] of channelViews) {
    if (!wanted.has(id)) {
      view.section.remove();
      channelViews.delete(id);
    }
  }
  for (const channel of channels) {
    const id = channel.id;
    if (!channelViews.has(id)) {
      channelViews.set(id, createChannelView(channel));
    }
    const view = channelViews.get(id);
    view.title.textContent = `Channel ${channel.id}${channel.name ? ' — ' + channel.name : ''} (${channel.plugin_id})`;
    updateForm(view.form, channel.settings);
  }
}

// A port applied in the source settings is bound when a disconnected model connects.
function portNote(state) {
  if (state.configured_port === state.listening_port) {
    return '';
  }
  const when = state.status === 'disconnected' ? 'at the next Connect' : 'after Disconnect and Connect';
  return `(port ${state.configured_port} ${when})`;
}

// What the model does, in words: "connected" only says that it listens.
function modelText(status) {
  if (status === 'connected') {
    return `listening on port ${listeningPort}`;
  }
  return status === 'disconnected' ? 'not connected' : status;
}

// The host tells a sender's connect and the model's apart only by their order, and learns who it
// is from the plug-in's line on standard error (CLiveFeed).
function senderText(sender) {
  const since = formatTime(sender.since_ms);
  if (!sender.connected) {
    return `no sender since ${since}`;
  }
  const from = sender.address ? ` from ${sender.address}` : '';
  const name = sender.tls_name ? ` as ${sender.tls_name}` : ' without a sender certificate';
  const tls = sender.tls ? `, over TLS${name}` : '';
  return `a sender connected since ${since}${from}${tls}`;
}

function renderSender(sender) {
  const element = document.getElementById('sender');
  element.textContent = senderText(sender);
  element.title = '3601 and 3600 tell when a sender connects and leaves; its address and certificate come ' +
    'from the plug-in, which names a sender once a minute at most. A sender that came back within the ' +
    'minute while another one was named stays unnamed.';
}

function renderState(state) {
  listeningPort = state.listening_port;
  document.getElementById('status').textContent = modelText(state.status);
  document.getElementById('listening-port').textContent = state.listening_port;
  document.getElementById('port-note').textContent = portNote(state);
  updateForm(document.getElementById('source-form'), state.source);
  if (state.sender) {
    renderSender(state.sender);
  }
  document.getElementById('save-note').textContent =
    state.saving_to ? `applied settings are saved to ${state.saving_to}` : 'not saved (start with --config FILE --save)';
  renderChannels(state.channels);
}

// Takes one message out of an errors box, once what it is about has been edited.
function dropError(errorsBox, message) {
  errorsBox.textContent = errorsBox.textContent.split('\n').filter((line) => line !== message).join('\n');
}

function afterChange(answer, form, errorsBox) {
  errorsBox.textContent = (answer.errors || []).join('\n');
  if (form) {
    markRejections(form, answer.rejected || [], (message) => dropError(errorsBox, message));
  }
  if (answer.state) {
    renderState(answer.state);
  }
}

function eventClass(id) {
  return id === 3600 ? 'lost' : id === 3601 ? 'restored' : '';
}

function addTimeline(events) {
  const list = document.getElementById('timeline');
  for (const event of events.filter((e) => e.number > lastEventNumber)) {
    lastEventNumber = event.number;
    const when = formatTime(event.time_ms);
    const item = element('li', {class: eventClass(event.event_id), 'data-event-id': event.event_id, 'data-when': when},
      `${when} ${event.event_id} ${event.name}`);
    list.prepend(item);
  }
}

function setCounter(list, name, value, title) {
  let dd = list.querySelector(`dd[data-name="${name}"]`);
  if (!dd) {
    list.append(element('dt', {}, name));
    dd = element('dd', {'data-name': name});
    list.append(dd);
  }
  dd.textContent = String(value);
  if (title) {
    dd.title = title;
  }
}

function onUpdate(update) {
  const counters = document.getElementById('counters');
  setCounter(counters, 'lines', update.counters.lines);
  setCounter(counters, 'deliveries', update.counters.deliveries);
  setCounter(counters, 'unmatched lines', 'not visible to a host',
    'The plug-in drops lines that match no channel before the host sees them.');
  setCounter(counters, 'dropped records', update.counters.dropped);
  setCounter(counters, 'events', update.counters.events);
  document.getElementById('status').textContent = modelText(update.counters.status);
  renderSender(update.sender);
  addTimeline(update.events);
  for (const [id, feed] of Object.entries(update.channels)) {
    const view = channelViews.get(id);
    if (!view) {
      continue;
    }
    view.counters.textContent = `deliveries ${feed.deliveries}`;
    drawRate(view.canvas, feed.rate);
    for (const line of feed.lines) {
      view.lines.prepend(renderLine(line));
    }
    while (view.lines.children.length > MAX_SHOWN_LINES) {
      view.lines.lastElementChild.remove();
    }
  }
}

// Everything the page shows of a host, from scratch: a host that came back may be another run,
// whose events and lines are numbered anew.
async function load() {
  plugin = await call('GET', '/api/plugin');
  renderPlugin();
  renderForm(document.getElementById('source-form'), plugin.source_page, 'source', {});
  for (const view of channelViews.values()) {
    view.section.remove();
  }
  channelViews.clear();
  document.getElementById('timeline').replaceChildren();
  lastEventNumber = 0;
  const state = await call('GET', '/api/state');
  renderState(state);
  addTimeline(state.timeline);
}

// The live stream ended or fell silent: what the page shows is as it was, and says so.
function loseHost(why) {
  if (hostLost) {
    return;
  }
  hostLost = true;
  const banner = document.getElementById('host-lost');
  banner.textContent = `Lost the host: ${why}. What this page shows is as it was when it ended; ` +
    'the page reconnects by itself.';
  delete banner.dataset.refused;
  banner.hidden = false;
  document.getElementById('status').textContent = 'unknown (host lost)';
  document.getElementById('sender').textContent = 'unknown (host lost)';
  document.body.dataset.host = 'lost';
}

async function regainHost() {
  hostLost = false;
  document.getElementById('host-lost').hidden = true;
  document.body.dataset.host = 'connected';
  try {
    await load();
  } catch (error) {
    loseHost(`the host answered the stream but not the page (${error})`);
  }
}

// The stream's first update repeats the timeline that came with the state; numbers tell them apart.
function openStream() {
  const stream = new EventSource(token ? `/api/stream?token=${encodeURIComponent(token)}` : '/api/stream');
  stream.onmessage = (message) => {
    lastUpdateAt = Date.now();
    if (hostLost) {
      regainHost();
    }
    onUpdate(JSON.parse(message.data));
  };
  // The browser would retry by itself, but not after an answer other than the stream (a host
  // that came back with another token); so the page opens a new one.
  stream.onerror = () => {
    stream.close();
    loseHost('the live stream from aclhost ended (aclhost stopped, or cannot be reached)');
    sayWhyRefused();
    setTimeout(openStream, STREAM_RETRY_MS);
  };
}

// A stream's failure shows no answer, so the page asks once more to learn whether the host is
// back and refuses it: on an address other than loopback each start of aclhost makes a new token,
// which the page cannot learn by itself.
async function sayWhyRefused() {
  let response;
  try {
    response = await fetch('/api/state', token ? {headers: {'X-Console-Token': token}} : {});
  } catch (error) {
    return;  // not back yet
  }
  if (response.status !== 403 || !hostLost) {
    return;
  }
  const banner = document.getElementById('host-lost');
  if (token) {
    banner.textContent = 'The host came back with a new access token (aclhost makes a new one each time it ' +
      'starts), so this page cannot reconnect with the one it has. Open the console again with the URL ' +
      'aclhost printed at its start: "aclhost: web console at http://…/?token=…" on its standard error.';
  } else {
    const answer = await response.json().catch(() => ({}));
    banner.textContent = `The host refuses this page: ${(answer.errors || [response.statusText]).join('; ')}.`;
  }
  banner.dataset.refused = 'true';
}

function watchHost() {
  setInterval(() => {
    if (!hostLost && Date.now() - lastUpdateAt > HOST_SILENT_MS) {
      loseHost(`no update from aclhost for ${HOST_SILENT_MS / 1000} s (it is stuck, or cannot be reached)`);
    }
  }, HOST_SILENT_MS / 4);
}

async function start() {
  await load();
  document.getElementById('add-type').addEventListener('change', renderAddFields);
  document.getElementById('source-apply').addEventListener('click', async () => {
    const form = document.getElementById('source-form');
    afterChange(await call('POST', '/api/source', {values: formValues(form)}), form,
      document.getElementById('source-errors'));
  });
  let idError = '';
  document.getElementById('add-id').addEventListener('input', () => {
    dropError(document.getElementById('add-errors'), idError);
  });
  document.getElementById('add-submit').addEventListener('click', async () => {
    const id = document.getElementById('add-id').value.trim();
    if (!/^[0-9]+$/.test(id)) {
      idError = id === ''
        ? 'Enter the channel ID: a whole number from 0 to 18446744073709551615.'
        : `The channel ID "${id}" is not a whole number from 0 to 18446744073709551615.`;
      showErrors('add-errors', [idError]);
      return;
    }
    const body = {
      plugin_id: document.getElementById('add-type').value,
      id,
      name: document.getElementById('add-name').value,
      settings: formValues(document.getElementById('add-fields')),
    };
    const answer = await call('POST', '/api/channels', body);
    afterChange(answer, document.getElementById('add-fields'), document.getElementById('add-errors'));
  });
  document.getElementById('connect').addEventListener('click', async () => {
    afterChange(await call('POST', '/api/connect'), null, document.getElementById('global-errors'));
  });
  document.getElementById('disconnect').addEventListener('click', async () => {
    afterChange(await call('POST', '/api/disconnect'), null, document.getElementById('global-errors'));
  });
  lastUpdateAt = Date.now();
  openStream();
  watchHost();
  document.body.dataset.host = 'connected';
  document.body.dataset.ready = 'true';
}

start().catch((error) => {
  document.getElementById('global-errors').textContent = `The console could not start: ${error}`;
});
