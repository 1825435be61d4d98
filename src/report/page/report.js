(function () {
  'use strict';
  var data = JSON.parse(document.getElementById('report-data').textContent);
  var samples = data.samples, fragments = data.fragments, S = samples.length, F = fragments.length;
  var KIND_NAMES = ['clamped', 'residuum', 'inf/nan', 'igz skip', 'early stop', 'not configured'];
  var NA_COLOUR = [208, 208, 208], NOT_FINITE_COLOUR = [0, 0, 0];
  var MEASURED_COLOUR = '#E69F00', CORRECTED_COLOUR = '#0072B2';

  function decode(text) {
    var bytes = atob(text), out = new Uint8Array(bytes.length);
    for (var i = 0; i < bytes.length; i++) out[i] = bytes.charCodeAt(i);
    return out;
  }
  var measured = decode(data.measured), corrected = decode(data.corrected);
  var offsets = new Array(F + 1);
  offsets[0] = 0;
  for (var f = 0; f < F; f++) offsets[f + 1] = offsets[f] + S * fragments[f][2];

  // The enrichment texts as the atom-percent file writes them; the numbers
  // only choose a colour.
  var texts = data.enrichments.map(function (t) { return S === 0 ? [] : t.split(' '); });
  var values = new Float64Array(F * S), state = new Uint8Array(F * S);  // 0 value, 1 NA, 2 inf or nan
  var lowest = Infinity, highest = -Infinity, lowText = '', highText = '';
  for (f = 0; f < F; f++) {
    for (var s = 0; s < S; s++) {
      var t = texts[f][s], v = t === 'NA' ? NaN : Number(t), k = f * S + s;
      if (t === 'NA') state[k] = 1;
      else if (!isFinite(v)) state[k] = 2;
      else {
        values[k] = v;
        if (v < lowest) { lowest = v; lowText = t; }
        if (v > highest) { highest = v; highText = t; }
      }
    }
  }

  function viridis(x) {
    // A polynomial fit of the viridis scale (perceptually uniform, colour-blind safe).
    var c = [[0.2777273272234177, 0.005407344544966578, 0.3340998053353061],
             [0.1050930431085774, 1.404613529898575, 1.384590162594685],
             [-0.3308618287255563, 0.214847559468213, 0.09509516302823659],
             [-4.634230498983486, -5.799100973351585, -19.33244095627987],
             [6.228269936347081, 14.17993336680509, 56.69055260068105],
             [4.776384997670288, -13.74514537774601, -65.35303263337234],
             [-5.435455855934631, 4.645852612178535, 26.3124352495832]];
    var rgb = [0, 0, 0];
    for (var i = 0; i < 3; i++) {
      var y = c[6][i];
      for (var d = 5; d >= 0; d--) y = c[d][i] + x * y;
      rgb[i] = Math.max(0, Math.min(255, Math.round(y * 255)));
    }
    return rgb;
  }
  var scale = [];
  for (var i = 0; i < 256; i++) scale.push(viridis(i / 255));
  function colourOf(k) {
    if (state[k] === 1) return NA_COLOUR;
    if (state[k] === 2) return NOT_FINITE_COLOUR;
    if (!(highest > lowest)) return scale[128];
    return scale[Math.round((values[k] - lowest) / (highest - lowest) * 255)];
  }
  function fragmentName(f) { return data.identifiers[fragments[f][0]] + ' ' + fragments[f][1]; }
  function enrichmentText(f, s) { var t = texts[f][s]; return t === 'NA' ? 'NA' : t + '%'; }
  function element(tag, attributes, text) {
    var e = document.createElement(tag);
    for (var a in attributes) e.setAttribute(a, attributes[a]);
    if (text !== undefined) e.textContent = text;
    return e;
  }

  // Legend.
  var legend = document.getElementById('legend');
  var bar = element('canvas', {width: 256, height: 14, 'aria-hidden': 'true'});
  var g = bar.getContext('2d');
  for (i = 0; i < 256; i++) { g.fillStyle = 'rgb(' + scale[i].join(',') + ')'; g.fillRect(i, 0, 1, 14); }
  legend.appendChild(element('span', {}, highest >= lowest ? lowText + '%' : 'no values'));
  legend.appendChild(bar);
  legend.appendChild(element('span', {}, highest >= lowest ? highText + '%' : ''));
  function swatch(rgb, label) {
    var box = element('span', {}), sw = element('span', {'class': 'swatch'});
    sw.style.background = 'rgb(' + rgb.join(',') + ')';
    box.appendChild(sw);
    box.appendChild(document.createTextNode(' ' + label));
    legend.appendChild(box);
  }
  swatch(NA_COLOUR, 'NA (nothing summed)');
  swatch(NOT_FINITE_COLOUR, 'inf or nan');

  // Heatmap: canvases of at most CHUNK rows each, one pixel per cell scaled
  // up without smoothing; labels beside them stay in view while scrolling.
  var CHUNK = 4096, LABEL_WIDTH = 170;
  var scroller = document.getElementById('heatmap-scroll');
  var room = Math.max(200, (scroller.clientWidth || 900) - LABEL_WIDTH - 20);
  var cw = Math.max(2, Math.min(48, Math.floor(room / Math.max(S, 1))));
  var ch = F <= 40 ? 18 : F <= 400 ? 8 : F <= 4000 ? 3 : 1;
  var chunks = [];
  for (var first = 0; first < F; first += CHUNK) {
    var rows = Math.min(CHUNK, F - first);
    var line = element('div', {'class': 'heat-row'});
    var labels = element('canvas', {'class': 'labels', width: LABEL_WIDTH, height: rows * ch});
    var cells = element('canvas', {'class': 'cells', width: Math.max(S, 1), height: rows});
    cells.style.width = S * cw + 'px';
    cells.style.height = rows * ch + 'px';
    cells.dataset.firstRow = first;
    var context = cells.getContext('2d');
    if (S > 0) {
      var image = context.createImageData(S, rows), pixels = image.data;
      for (var r = 0; r < rows; r++) {
        for (s = 0; s < S; s++) {
          var rgb = colourOf((first + r) * S + s), p = (r * S + s) * 4;
          pixels[p] = rgb[0]; pixels[p + 1] = rgb[1]; pixels[p + 2] = rgb[2]; pixels[p + 3] = 255;
        }
      }
      context.putImageData(image, 0, 0);
    }
    var lc = labels.getContext('2d');
    lc.fillStyle = '#1a1a1a';
    lc.font = (ch >= 10 ? Math.min(ch - 3, 13) : 11) + 'px system-ui, sans-serif';
    lc.textBaseline = 'top';
    var lastLabel = -1e9;
    for (r = 0; r < rows; r++) {
      var fr = first + r, y = r * ch;
      if (ch >= 10) lc.fillText(fragmentName(fr), 2, y + 2, LABEL_WIDTH - 4);
      else if ((fr === 0 || fragments[fr][0] !== fragments[fr - 1][0]) && y - lastLabel >= 12) {
        lc.fillText(data.identifiers[fragments[fr][0]], 2, y, LABEL_WIDTH - 4);
        lastLabel = y;
      }
    }
    line.appendChild(labels);
    line.appendChild(cells);
    scroller.appendChild(line);
    chunks.push(cells);
  }
  scroller.dataset.cells = String(F * S);
  scroller.dataset.rows = String(F);
  scroller.dataset.columns = String(S);

  var tooltip = document.getElementById('tooltip');
  function cellOf(event) {
    var target = event.target;
    if (!target.classList || !target.classList.contains('cells')) return null;
    var box = target.getBoundingClientRect();
    var s = Math.floor((event.clientX - box.left) / cw), r = Math.floor((event.clientY - box.top) / ch);
    var f = Number(target.dataset.firstRow) + r;
    if (s < 0 || s >= S || r < 0 || f >= F) return null;
    return [f, s];
  }
  scroller.addEventListener('mousemove', function (event) {
    var cell = cellOf(event);
    if (!cell) { tooltip.hidden = true; return; }
    tooltip.textContent = fragmentName(cell[0]) + ' \u00b7 ' + samples[cell[1]] + ': ' + enrichmentText(cell[0], cell[1]);
    tooltip.style.left = event.clientX + 14 + 'px';
    tooltip.style.top = event.clientY + 14 + 'px';
    tooltip.hidden = false;
  });
  scroller.addEventListener('mouseleave', function () { tooltip.hidden = true; });
  scroller.addEventListener('click', function (event) {
    var cell = cellOf(event);
    if (cell) { showFragment(cell[0]); document.getElementById('fragment-section').scrollIntoView(); }
  });

  // Fragment view.
  var list = document.getElementById('fragment-list'), search = document.getElementById('fragment-search');
  function fillList() {
    var words = search.value.toLowerCase().split(/\s+/).filter(Boolean), shown = 0;
    list.textContent = '';
    for (var f = 0; f < F; f++) {
      var name = fragmentName(f), lower = name.toLowerCase();
      if (!words.every(function (w) { return lower.indexOf(w) >= 0; })) continue;
      var option = element('option', {value: f}, name);
      if (f === current) option.selected = true;
      list.appendChild(option);
      if (++shown >= 5000) break;
    }
  }
  var current = -1;
  search.addEventListener('input', fillList);
  list.addEventListener('change', function () { if (list.value !== '') showFragment(Number(list.value)); });
  var SVG = 'http://www.w3.org/2000/svg';
  function levelHeight(level) { return level <= 250 ? level / 250 : level === 252 ? 1 : 0; }
  function levelText(level) {
    return level === 255 ? 'none' : level === 251 ? 'below 0' : level === 252 ? 'above 1' : '\u2248 ' + (level / 250).toFixed(3);
  }
  function showFragment(f) {
    if (!(f >= 0 && f < F)) return;
    current = f;
    for (var o = 0; o < list.options.length; o++) list.options[o].selected = Number(list.options[o].value) === f;
    var view = document.getElementById('fragment-view'), length = fragments[f][2], drawn = 0;
    view.textContent = '';
    view.appendChild(element('h3', {}, fragmentName(f) + ' (' + length + ' isotopologues)'));
    var key = element('div', {'class': 'bar-legend'});
    [[MEASURED_COLOUR, 'measured fraction (before the correction)'], [CORRECTED_COLOUR, 'corrected fraction']].forEach(function (k) {
      var sw = element('span', {'class': 'swatch'});
      sw.style.background = k[0];
      key.appendChild(sw);
      key.appendChild(document.createTextNode(' ' + k[1] + '   '));
    });
    view.appendChild(key);
    var box = element('div', {'class': 'samples'});
    var width = Math.min(600, Math.max(90, length * 30)), height = 80, slot = width / Math.max(length, 1);
    var barWidth = Math.max(0.5, slot * 0.4);
    for (var s = 0; s < S; s++) {
      var panel = element('div', {'class': 'sample'});
      panel.appendChild(element('div', {'class': 'name', title: samples[s]}, samples[s]));
      var svg = document.createElementNS(SVG, 'svg');
      svg.setAttribute('width', width);
      svg.setAttribute('height', height + 14);
      svg.setAttribute('role', 'img');
      var base = offsets[f] + s * length;
      for (var u = 0; u < length; u++) {
        [[measured[base + u], MEASURED_COLOUR, 0, 'measured'], [corrected[base + u], CORRECTED_COLOUR, 1, 'corrected']].forEach(function (b) {
          if (b[0] === 255) return;
          var h = levelHeight(b[0]) * height, rect = document.createElementNS(SVG, 'rect');
          rect.setAttribute('x', (u * slot + slot * 0.1 + b[2] * barWidth).toFixed(2));
          rect.setAttribute('y', (height - h).toFixed(2));
          rect.setAttribute('width', barWidth.toFixed(2));
          rect.setAttribute('height', Math.max(h, 0.5).toFixed(2));
          rect.setAttribute('fill', b[1]);
          rect.setAttribute('class', 'bar ' + b[3]);
          var title = document.createElementNS(SVG, 'title');
          title.textContent = 'M+' + u + ' ' + b[3] + ': ' + levelText(b[0]);
          rect.appendChild(title);
          svg.appendChild(rect);
          drawn++;
        });
        if (slot >= 24) {
          var label = document.createElementNS(SVG, 'text');
          label.setAttribute('x', (u * slot + slot / 2).toFixed(2));
          label.setAttribute('y', height + 12);
          label.setAttribute('font-size', '10');
          label.setAttribute('text-anchor', 'middle');
          label.textContent = 'M+' + u;
          svg.appendChild(label);
        }
      }
      panel.appendChild(svg);
      panel.appendChild(element('div', {'class': 'enrichment'}, 'enrichment ' + enrichmentText(f, s)));
      box.appendChild(panel);
    }
    view.appendChild(box);
    view.dataset.fragment = String(f);
    view.dataset.bars = String(drawn);
  }

  // Events: the marks of every isotopologue, in the order of the levels,
  // then the rarer events and the identifiers not configured.
  var marks = decode(data.marks), residuals = decode(data.residuals);
  var total = data.counts.reduce(function (a, b) { return a + b; }, 0);
  var evKind = new Uint8Array(total), evFragment = new Int32Array(total), evSample = new Int32Array(total);
  var evIsotopologue = new Int32Array(total), evDetail = new Int32Array(total), n = 0;
  function addEvent(kind, f, sample, u, detail) {
    evKind[n] = kind; evFragment[n] = f; evSample[n] = sample; evIsotopologue[n] = u; evDetail[n] = detail; n++;
  }
  var MARKS = [[1, 0], [2, 1], [4, 3]], cell = 0, residualCount = 0;
  for (f = 0; f < F; f++) {
    for (s = 0; s < S; s++) {
      for (var u = 0; u < fragments[f][2]; u++, cell++) {
        var m = (marks[cell >> 1] >> ((cell & 1) * 4)) & 15;
        if (m === 0) continue;
        for (var b = 0; b < 3; b++) {
          if (m & MARKS[b][0]) addEvent(MARKS[b][1], f, s + 1, u, MARKS[b][1] === 1 ? residualCount++ : -1);
        }
      }
    }
  }
  data.events.forEach(function (e, i) { addEvent(e[0], e[1], e[2], e[3], i); });
  data.unconfigured.forEach(function (e, i) { addEvent(5, -1, 0, -1, i); });
  function residualUnits(i) {
    var k = evDetail[i], v = residuals[2 * k] | residuals[2 * k + 1] << 8;
    return v >= 32768 ? v - 65536 : v;
  }
  function residualText(v) {
    var a = Math.abs(v), cents = a % 100;
    return (a === 32767 ? (v < 0 ? '\u2264 ' : '\u2265 ') : '') + (v < 0 ? '-' : '') + Math.floor(a / 100) + '.' +
        (cents < 10 ? '0' : '') + cents + ' %';
  }
  function detailOf(i) {
    switch (evKind[i]) {
      case 0: return 'set to 0 from below 0';
      case 1: return 'residuum ' + residualText(residualUnits(i)) + ' of the measured sum';
      case 3: return 'ignored in the enrichment under -igz';
      case 5: return 'input line ' + data.unconfigured[evDetail[i]][1] + ' was skipped';
      default: return data.events[evDetail[i]][4];
    }
  }
  function identifierOf(i) {
    return evFragment[i] >= 0 ? data.identifiers[fragments[evFragment[i]][0]] : data.unconfigured[evDetail[i]][0];
  }
  function eventCells(i) {
    var f = evFragment[i];
    return [KIND_NAMES[evKind[i]], identifierOf(i), f >= 0 ? fragments[f][1] : '',
            evSample[i] > 0 ? samples[evSample[i] - 1] : '', evIsotopologue[i] >= 0 ? 'M+' + evIsotopologue[i] : '',
            detailOf(i)];
  }
  var order = new Uint32Array(n), page = 0, PAGE = 200, sortKey = -1, ascending = true;
  for (i = 0; i < n; i++) order[i] = i;
  var tbody = document.querySelector('#events tbody'), pager = document.getElementById('events-pager');
  function sortValue(i, key) {
    switch (key) {
      case 0: return evKind[i];
      case 1: return identifierOf(i);
      case 2: return evFragment[i] >= 0 ? Number(fragments[evFragment[i]][1]) : -Infinity;
      case 3: return evSample[i];
      case 4: return evIsotopologue[i];
      default: return evKind[i] === 1 ? residualUnits(i) : evKind[i] * 1e6 + evDetail[i];
    }
  }
  function drawEvents() {
    tbody.textContent = '';
    var end = Math.min(n, (page + 1) * PAGE);
    for (var k = page * PAGE; k < end; k++) {
      var i = order[k], row = element('tr', {'data-fragment': evFragment[i]});
      eventCells(i).forEach(function (c) { row.appendChild(element('td', {}, c)); });
      tbody.appendChild(row);
    }
    pager.textContent = '';
    pager.appendChild(document.createTextNode(n === 0 ? 'No events.' :
        'Events ' + (page * PAGE + 1) + '\u2013' + end + ' of ' + n + ' '));
    if (n > PAGE) {
      [['first', -Infinity], ['previous', -1], ['next', 1], ['last', Infinity]].forEach(function (b) {
        var button = element('button', {type: 'button'}, b[0]);
        button.disabled = b[1] < 0 ? page === 0 : end >= n;
        button.addEventListener('click', function () {
          page = Math.max(0, Math.min(Math.ceil(n / PAGE) - 1, page + b[1]));
          drawEvents();
        });
        pager.appendChild(button);
      });
    }
  }
  document.querySelectorAll('#events th').forEach(function (th) {
    th.addEventListener('click', function () {
      var key = Number(th.dataset.key);
      ascending = key === sortKey ? !ascending : true;
      sortKey = key;
      var keys = new Array(n);
      for (var i = 0; i < n; i++) keys[i] = sortValue(i, key);
      order.sort(function (a, b) {
        var x = keys[a], y = keys[b], c = x < y ? -1 : x > y ? 1 : a - b;
        return ascending ? c : (x === y ? c : -c);
      });
      page = 0;
      drawEvents();
    });
  });
  tbody.addEventListener('click', function (event) {
    var row = event.target.closest('tr');
    var f = row ? Number(row.dataset.fragment) : -1;
    if (f >= 0) { showFragment(f); document.getElementById('fragment-section').scrollIntoView(); }
  });

  fillList();
  drawEvents();
  if (F > 0) showFragment(n > 0 && evFragment[0] >= 0 ? evFragment[0] : 0);

  // For tests and tools: the cells' positions and what the page holds.
  window.mervantoReport = {
    cells: F * S,
    showFragment: showFragment,
    cellCentre: function (f, s) {
      scroller.scrollIntoView({block: 'start'});
      scroller.scrollTop = f * ch - scroller.clientHeight / 2;
      scroller.scrollLeft = LABEL_WIDTH + s * cw - scroller.clientWidth / 2;
      var canvas = chunks[Math.floor(f / CHUNK)], box = canvas.getBoundingClientRect();
      return [box.left + (s + 0.5) * cw, box.top + (f % CHUNK + 0.5) * ch];
    },
    firstView: performance.now()
  };
  document.documentElement.dataset.firstView = String(window.mervantoReport.firstView);
})();
