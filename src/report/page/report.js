(function () {
  'use strict';
  var data = JSON.parse(document.getElementById('report-data').textContent);
  var samples = data.samples, fragments = data.fragments, S = samples.length, F = fragments.length;
  var KIND_NAMES = ['clamped', 'residuum', 'inf/nan', 'igz skip', 'early stop', 'not configured', 'warning'];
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
  // The colour scale spans the run's range or 0-100 %; values outside the
  // chosen span take its end colours.
  var scaleLow = lowest, scaleHigh = highest;
  function colourOf(k) {
    if (state[k] === 1) return NA_COLOUR;
    if (state[k] === 2) return NOT_FINITE_COLOUR;
    if (!(scaleHigh > scaleLow)) return scale[128];
    var x = (values[k] - scaleLow) / (scaleHigh - scaleLow);
    return scale[Math.round(Math.max(0, Math.min(1, x)) * 255)];
  }
  function fragmentName(f) { return data.identifiers[fragments[f][0]] + ' ' + fragments[f][1]; }
  function enrichmentText(f, s) { var t = texts[f][s]; return t === 'NA' ? 'NA' : t + '%'; }
  function element(tag, attributes, text) {
    var e = document.createElement(tag);
    for (var a in attributes) e.setAttribute(a, attributes[a]);
    if (text !== undefined) e.textContent = text;
    return e;
  }

  // Legend, with the choice of the scale's span.
  var legend = document.getElementById('legend');
  var choice = element('select', {id: 'heatmap-scale', 'aria-label': 'colour scale'});
  choice.appendChild(element('option', {value: 'range'}, 'the run\u2019s range'));
  choice.appendChild(element('option', {value: 'percent'}, '0\u2013100 %'));
  legend.appendChild(choice);
  var bar = element('canvas', {id: 'legend-scale', width: 256, height: 14, 'aria-hidden': 'true'});
  var g = bar.getContext('2d');
  for (i = 0; i < 256; i++) { g.fillStyle = 'rgb(' + scale[i].join(',') + ')'; g.fillRect(i, 0, 1, 14); }
  var lowLabel = element('span', {id: 'legend-low'}), highLabel = element('span', {id: 'legend-high'});
  legend.appendChild(lowLabel);
  legend.appendChild(bar);
  legend.appendChild(highLabel);
  function setScale(which) {
    if (which === 'percent') {
      scaleLow = 0; scaleHigh = 100;
      lowLabel.textContent = '0%'; highLabel.textContent = '100%';
    } else {
      scaleLow = lowest; scaleHigh = highest;
      lowLabel.textContent = highest >= lowest ? lowText + '%' : 'no values';
      highLabel.textContent = highest >= lowest ? highText + '%' : '';
    }
  }
  setScale('range');
  function swatch(rgb, label) {
    var box = element('span', {}), sw = element('span', {'class': 'swatch'});
    sw.style.background = 'rgb(' + rgb.join(',') + ')';
    box.appendChild(sw);
    box.appendChild(document.createTextNode(' ' + label));
    legend.appendChild(box);
  }
  swatch(NA_COLOUR, 'NA (nothing summed)');
  swatch(NOT_FINITE_COLOUR, 'inf or nan');

  // Heatmap: canvases of at most CHUNK rows each; labels beside them and the
  // sample names above them stay in view while scrolling. Up to
  // VALUE_SAMPLES samples every cell shows its value (one decimal; the
  // tooltip has the full text), drawn at full resolution; beyond that one
  // pixel per cell is scaled up without smoothing.
  var LABEL_WIDTH = 170, VALUE_SAMPLES = 60, MIN_CELL = 12, VALUE_FONT = '11px system-ui, sans-serif';
  var NAME_FONT = '12px system-ui, sans-serif';
  var showValues = S > 0 && S <= VALUE_SAMPLES;
  var scroller = document.getElementById('heatmap-scroll');
  var measure = document.createElement('canvas').getContext('2d');
  function widest(words, font) {
    measure.font = font;
    var w = 0;
    words.forEach(function (t) { w = Math.max(w, measure.measureText(t).width); });
    return Math.ceil(w);
  }
  function cellText(f, s) {
    var k = f * S + s, t = texts[f][s];
    return state[k] === 0 ? values[k].toFixed(1) : t;
  }
  var valueWidth = 0;
  if (showValues) {
    var shown = [];
    for (f = 0; f < F; f++) for (s = 0; s < S; s++) shown.push(cellText(f, s));
    valueWidth = widest(shown, VALUE_FONT) + 6;
  }
  var room = Math.max(200, (scroller.clientWidth || 900) - LABEL_WIDTH - 20);
  // The cells fill the box, and are never narrower than MIN_CELL or their values.
  var cw = Math.max(MIN_CELL, valueWidth, Math.floor(room / Math.max(S, 1)));
  var ch = F <= 40 ? 18 : F <= 400 ? 8 : F <= 4000 ? 3 : 1;
  if (showValues) ch = Math.max(ch, 16);
  var CHUNK = ch >= 16 ? 1024 : 4096;

  // The sample names, rotated when the widest does not fit a cell.
  var nameWidth = widest(samples, NAME_FONT);
  var rotated = nameWidth + 6 > cw;
  var columns = element('div', {'class': 'heat-columns' + (rotated ? ' rotated' : '')});
  columns.appendChild(element('div', {'class': 'corner'}));
  columns.firstChild.style.width = LABEL_WIDTH + 'px';
  var headHeight = rotated ? Math.min(200, nameWidth + 8) : 18;
  for (s = 0; s < S; s++) {
    var name = element('div', {'class': 'column-label', title: samples[s]}, samples[s]);
    name.style.width = cw + 'px';
    name.style.height = headHeight + 'px';
    columns.appendChild(name);
  }
  scroller.appendChild(columns);

  var chunks = [];
  function drawChunk(cells, first, rows) {
    var context = cells.getContext('2d');
    if (S === 0) return;
    if (showValues) {
      context.font = VALUE_FONT;
      context.textAlign = 'center';
      context.textBaseline = 'middle';
      for (var r = 0; r < rows; r++) {
        for (var s = 0; s < S; s++) {
          var k = (first + r) * S + s, rgb = colourOf(k);
          context.fillStyle = 'rgb(' + rgb.join(',') + ')';
          context.fillRect(s * cw, r * ch, cw, ch);
          // Dark text on the light end of the scale, light on the rest.
          context.fillStyle = rgb[0] * 0.299 + rgb[1] * 0.587 + rgb[2] * 0.114 > 140 ? '#000' : '#fff';
          context.fillText(cellText(first + r, s), s * cw + cw / 2, r * ch + ch / 2 + 0.5);
        }
      }
      return;
    }
    var image = context.createImageData(S, rows), pixels = image.data;
    for (r = 0; r < rows; r++) {
      for (s = 0; s < S; s++) {
        var colour = colourOf((first + r) * S + s), p = (r * S + s) * 4;
        pixels[p] = colour[0]; pixels[p + 1] = colour[1]; pixels[p + 2] = colour[2]; pixels[p + 3] = 255;
      }
    }
    context.putImageData(image, 0, 0);
  }
  for (var first = 0; first < F; first += CHUNK) {
    var rows = Math.min(CHUNK, F - first);
    var line = element('div', {'class': 'heat-row'});
    var labels = element('canvas', {'class': 'labels', width: LABEL_WIDTH, height: rows * ch});
    var cells = element('canvas', {'class': 'cells', width: showValues ? S * cw : Math.max(S, 1),
                                   height: showValues ? rows * ch : rows});
    cells.style.width = S * cw + 'px';
    cells.style.height = rows * ch + 'px';
    cells.dataset.firstRow = first;
    drawChunk(cells, first, rows);
    var lc = labels.getContext('2d');
    lc.fillStyle = '#1a1a1a';
    lc.font = (ch >= 10 ? Math.min(ch - 3, 13) : 11) + 'px system-ui, sans-serif';
    lc.textBaseline = 'top';
    var lastLabel = -1e9;
    for (var r = 0; r < rows; r++) {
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
  choice.addEventListener('change', function () {
    setScale(choice.value);
    chunks.forEach(function (cells, c) { drawChunk(cells, c * CHUNK, Math.min(CHUNK, F - c * CHUNK)); });
    scroller.dataset.scale = choice.value;
  });
  scroller.dataset.cells = String(F * S);
  scroller.dataset.rows = String(F);
  scroller.dataset.columns = String(S);
  scroller.dataset.scale = 'range';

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
  var marks = decode(data.marks), residuals = decode(data.residuals), clampedShares = decode(data.clampedShares);
  // The marked isotopologues by their counts, the other events by their records.
  var total = data.counts[0] + data.counts[1] + data.counts[3] + data.events.length + data.unconfigured.length +
      data.warnings.length;
  var evKind = new Uint8Array(total), evFragment = new Int32Array(total), evSample = new Int32Array(total);
  var evIsotopologue = new Int32Array(total), evDetail = new Int32Array(total), n = 0;
  function addEvent(kind, f, sample, u, detail) {
    evKind[n] = kind; evFragment[n] = f; evSample[n] = sample; evIsotopologue[n] = u; evDetail[n] = detail; n++;
  }
  var MARKS = [[1, 0], [2, 1], [4, 3]], cell = 0, residualCount = 0, clampedCount = 0;
  for (f = 0; f < F; f++) {
    for (s = 0; s < S; s++) {
      for (var u = 0; u < fragments[f][2]; u++, cell++) {
        var m = (marks[cell >> 1] >> ((cell & 1) * 4)) & 15;
        if (m === 0) continue;
        for (var b = 0; b < 3; b++) {
          if (!(m & MARKS[b][0])) continue;
          var kind = MARKS[b][1];
          addEvent(kind, f, s + 1, u, kind === 1 ? residualCount++ : kind === 0 ? clampedCount++ : -1);
        }
      }
    }
  }
  data.events.forEach(function (e, i) { addEvent(e[0], e[1], e[2], e[3], i); });
  data.unconfigured.forEach(function (e, i) { addEvent(5, -1, 0, -1, i); });
  data.warnings.forEach(function (e, i) { addEvent(6, -1, 0, -1, i); });
  function unitsAt(bytes, k) {
    var v = bytes[2 * k] | bytes[2 * k + 1] << 8;
    return v >= 32768 ? v - 65536 : v;
  }
  function residualUnits(i) { return unitsAt(residuals, evDetail[i]); }
  function clampedText(i) {
    var v = unitsAt(clampedShares, evDetail[i]);
    if (v === -32768) return 'set to 0 from below 0 (the series has no measured sum)';
    if (v === 0) return 'set to 0 from below 0, less than 0.01 % of the measured series';
    return 'set to 0 from ' + residualText(v) + ' of the measured series';
  }
  function residualText(v) {
    var a = Math.abs(v), cents = a % 100;
    return (a === 32767 ? (v < 0 ? '\u2264 ' : '\u2265 ') : '') + (v < 0 ? '-' : '') + Math.floor(a / 100) + '.' +
        (cents < 10 ? '0' : '') + cents + ' %';
  }
  function detailOf(i) {
    switch (evKind[i]) {
      case 0: return clampedText(i);
      case 1: return 'residuum ' + residualText(residualUnits(i)) + ' of the measured sum';
      case 3: return 'ignored in the enrichment under -igz';
      case 5: return 'input line ' + data.unconfigured[evDetail[i]][1] + ' was skipped';
      case 6: return data.warnings[evDetail[i]].replace(/\n+$/, '');
      default: return data.events[evDetail[i]][4];
    }
  }
  function identifierOf(i) {
    if (evFragment[i] >= 0) return data.identifiers[fragments[evFragment[i]][0]];
    return evKind[i] === 5 ? data.unconfigured[evDetail[i]][0] : '';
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
      default:
        if (evKind[i] === 1) return residualUnits(i);
        if (evKind[i] === 0) return unitsAt(clampedShares, evDetail[i]);
        return evKind[i] * 1e6 + evDetail[i];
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
    // What the cell shows: its text (null when values are not shown), the
    // colour drawn at its top left corner and how many of its pixels
    // differ from that colour (the drawn text).
    cellText: function (f, s) { return showValues ? cellText(f, s) : null; },
    scaleColour: function (i) { return scale[i].slice(); },
    cellPixels: function (f, s) {
      var canvas = chunks[Math.floor(f / CHUNK)], r = f % CHUNK;
      var scaleX = canvas.width / Math.max(S, 1), scaleY = canvas.height / Math.min(CHUNK, F - (f - r));
      var w = Math.max(1, Math.round(scaleX)), h = Math.max(1, Math.round(scaleY));
      // Read from a copy, so that the heatmap's canvas is never read back.
      var copy = element('canvas', {width: w, height: h}), context = copy.getContext('2d');
      context.drawImage(canvas, Math.round(s * scaleX), Math.round(r * scaleY), w, h, 0, 0, w, h);
      var pixels = context.getImageData(0, 0, w, h).data;
      var corner = [pixels[0], pixels[1], pixels[2]], ink = 0;
      for (var p = 0; p < pixels.length; p += 4) {
        if (pixels[p] !== corner[0] || pixels[p + 1] !== corner[1] || pixels[p + 2] !== corner[2]) ink++;
      }
      return {colour: corner, ink: ink};
    },
    firstView: performance.now()
  };
  document.documentElement.dataset.firstView = String(window.mervantoReport.firstView);
})();
