// The group report's own script: strips of every metric, search, ratings kept in local storage with
// export and import, the thumbnails' lattice, and sorting by a clicked heading.
(function () {
  'use strict';
  // When the script began and ended, for whoever measures the page (its browser test does).
  var timing = window.groupReportTiming = {start: performance.now(), end: null};
  var data = JSON.parse(document.getElementById('group-data').textContent);
  var runs = data.runs, metrics = data.metrics;
  var table = document.getElementById('runs');
  var body = table.tBodies[0];
  var rows = Array.prototype.slice.call(body.rows);
  var RATINGS = ['', 'good', 'doubtful', 'bad'];
  // file:// pages may share one storage: the ratings are kept under the folder the page is in.
  var storageKey = 'qualmira-ratings:' + location.pathname.replace(/[^\/]*$/, '');
  var ratings = loadRatings();
  var selected = -1, hovered = -1;
  var points = runs.map(function () { return []; });  // per run, its point in every strip
  var tiles = [];
  var tip = document.getElementById('tip');

  function loadRatings() {
    try {
      var saved = JSON.parse(localStorage.getItem(storageKey) || '{}');
      return saved && typeof saved === 'object' ? saved : {};
    } catch (e) {
      return {};
    }
  }
  function saveRatings() {
    try { localStorage.setItem(storageKey, JSON.stringify(ratings)); } catch (e) { /* storage refused: kept in the page */ }
  }

  // One strip per metric: a point per run with a value, placed between the metric's smallest and
  // largest value (in percent of the strip's width, so that points stay round at any width), spread
  // up and down a little so that equal values stay apart.
  var H = 34, PAD = 6;
  function stripOf(m) {
    var low = Infinity, high = -Infinity, count = 0;
    runs.forEach(function (r) {
      var v = r.values[m];
      if (v === null) return;
      if (v < low) low = v;
      if (v > high) high = v;
      count++;
    });
    var span = high > low ? high - low : 1;
    var parts = [];
    runs.forEach(function (r, i) {
      var v = r.values[m];
      if (v === null) return;
      var x = 1 + 98 * (high > low ? (v - low) / span : 0.5);
      var y = H / 2 + ((i * 7919) % 17 - 8) * (H / 2 - PAD) / 8;
      parts.push('<circle cx="' + x.toFixed(2) + '%" cy="' + y.toFixed(1) + '" r="3" data-run="' + i + '"></circle>');
    });
    var strip = document.createElement('div');
    strip.className = 'strip';
    var label = document.createElement('div');
    label.className = 'label';
    label.textContent = metrics[m];
    var range = document.createElement('div');
    range.className = 'range';
    range.textContent = count ? format(low) + ' \u2013 ' + format(high) : 'no values';
    var svg = document.createElementNS('http://www.w3.org/2000/svg', 'svg');
    svg.setAttribute('height', H);
    svg.setAttribute('data-metric', metrics[m]);
    svg.innerHTML = parts.join('');
    Array.prototype.forEach.call(svg.childNodes, function (c) { points[+c.getAttribute('data-run')].push(c); });
    strip.appendChild(label);
    strip.appendChild(svg);
    strip.appendChild(range);
    return strip;
  }
  function format(v) {
    return Math.abs(v) >= 1e5 || (v !== 0 && Math.abs(v) < 1e-3) ? v.toExponential(3) : String(+v.toPrecision(5));
  }

  function mark(i, name, on) {
    if (i < 0) return;
    points[i].forEach(function (c) { c.classList.toggle(name, on); });
    rows[i].classList.toggle(name, on);
    if (tiles[i]) tiles[i].classList.toggle(name, on);
  }
  function select(i) {
    mark(selected, 'sel', false);
    selected = i;
    mark(selected, 'sel', true);
    if (i >= 0 && rows[i].scrollIntoView) rows[i].scrollIntoView({block: 'nearest'});
  }
  function hover(i, event) {
    mark(hovered, 'hover', false);
    hovered = i;
    mark(hovered, 'hover', true);
    if (i < 0) {
      tip.hidden = true;
      return;
    }
    tip.textContent = runs[i].name;
    tip.hidden = false;
    tip.style.left = (event.pageX + 12) + 'px';
    tip.style.top = (event.pageY + 12) + 'px';
  }
  function runOf(target) {
    var i = target && target.getAttribute ? target.getAttribute('data-run') : null;
    return i === null ? -1 : +i;
  }

  var strips = document.getElementById('strips');
  var fragment = document.createDocumentFragment();
  for (var m = 0; m < metrics.length; m++) fragment.appendChild(stripOf(m));
  strips.appendChild(fragment);
  strips.addEventListener('mouseover', function (e) { hover(runOf(e.target), e); });
  strips.addEventListener('mouseleave', function (e) { hover(-1, e); });
  strips.addEventListener('click', function (e) {
    var i = runOf(e.target);
    if (i >= 0 && runs[i].report) location.href = runs[i].report;
  });

  // The thumbnails: each run's carpet, cut out of its picture, in the table's order.
  var lattice = document.getElementById('lattice');
  var TW = 180, TH = 90;
  runs.forEach(function (r, i) {
    var tile = document.createElement('a');
    tile.className = 'tile';
    tile.setAttribute('data-run', i);
    if (r.report) tile.href = r.report;
    var frame = document.createElement('div');
    frame.className = 'frame';
    var c = r.carpet;
    if (c) {
      var img = document.createElement('img');
      img.loading = 'lazy';
      img.alt = '';
      var sx = TW / c.width, sy = TH / c.height;
      img.style.width = (c.pictureWidth * sx) + 'px';
      img.style.height = (c.pictureHeight * sy) + 'px';
      img.style.left = (-c.left * sx) + 'px';
      img.style.top = (-c.top * sy) + 'px';
      img.src = c.picture;
      frame.appendChild(img);
    } else {
      frame.textContent = 'no carpet';
    }
    var name = document.createElement('span');
    name.textContent = r.name;
    tile.appendChild(frame);
    tile.appendChild(name);
    tile.addEventListener('mouseenter', function (e) { hover(i, e); });
    tile.addEventListener('mouseleave', function (e) { hover(-1, e); });
    tiles.push(tile);
    lattice.appendChild(tile);
  });

  // Ratings: a cell per row, set by the keys on the selected run.
  function showRating(i) {
    var rating = ratings[runs[i].name];
    var cell = rows[i].lastElementChild;  // the rating's cell ends every row
    cell.textContent = rating ? rating.rating : '';
    cell.className = 'rating' + (rating ? ' ' + rating.rating : '');
  }
  function rate(i, level) {
    if (level === 0) delete ratings[runs[i].name];
    else ratings[runs[i].name] = {rating: RATINGS[level], time: new Date().toISOString()};
    saveRatings();
    showRating(i);
  }
  var runByName = {};
  runs.forEach(function (r, i) { runByName[r.name] = i; });
  Object.keys(ratings).forEach(function (name) {
    if (Object.prototype.hasOwnProperty.call(runByName, name)) showRating(runByName[name]);
  });

  function visibleRows() {
    return Array.prototype.filter.call(body.rows, function (row) { return !row.hidden; });
  }
  function move(step) {
    var shown = visibleRows();
    if (!shown.length) return;
    var at = selected >= 0 ? shown.indexOf(rows[selected]) : -1;
    var next = at < 0 ? (step > 0 ? 0 : shown.length - 1) : Math.min(shown.length - 1, Math.max(0, at + step));
    select(runOf(shown[next]));
  }
  document.addEventListener('keydown', function (e) {
    var t = e.target;
    if (t && (t.tagName === 'INPUT' || t.tagName === 'TEXTAREA') || e.altKey || e.ctrlKey || e.metaKey) return;
    if (e.key === 'ArrowDown' || e.key === 'ArrowRight') move(1);
    else if (e.key === 'ArrowUp' || e.key === 'ArrowLeft') move(-1);
    else if (selected >= 0 && /^[0-3]$/.test(e.key)) rate(selected, +e.key);
    else return;
    e.preventDefault();
  });
  body.addEventListener('click', function (e) {
    var row = e.target.closest('tr');
    if (row && e.target.tagName !== 'A') select(runOf(row));
  });

  // Export: bids_name, rating and time, as a TSV download; import: such a file read back.
  function exportText() {
    var lines = ['bids_name\trating\ttime'];
    runs.forEach(function (r) {
      var rating = ratings[r.name];
      if (rating) lines.push([r.name, rating.rating, rating.time].join('\t'));
    });
    return lines.join('\n') + '\n';
  }
  document.getElementById('export').addEventListener('click', function () {
    var link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob([exportText()], {type: 'text/tab-separated-values'}));
    link.download = 'ratings.tsv';
    document.body.appendChild(link);
    link.click();
    link.remove();
  });
  var status = document.getElementById('import-status');
  document.getElementById('import').addEventListener('change', function (e) {
    var file = e.target.files[0];
    if (!file) return;
    file.text().then(function (text) {
      var taken = 0, refused = 0;
      var lines = text.replace(/\r/g, '').split('\n');
      var head = lines[0].split('\t');
      var at = {name: head.indexOf('bids_name'), rating: head.indexOf('rating'), time: head.indexOf('time')};
      if (at.name < 0 || at.rating < 0) {
        status.textContent = file.name + ' has no bids_name and rating columns';
        return;
      }
      lines.slice(1).forEach(function (line) {
        if (!line) return;
        var cells = line.split('\t'), name = cells[at.name], rating = cells[at.rating];
        if (!Object.prototype.hasOwnProperty.call(runByName, name) || RATINGS.indexOf(rating) < 1) {
          refused++;
          return;
        }
        ratings[name] = {rating: rating, time: at.time >= 0 && cells[at.time] ? cells[at.time] : new Date().toISOString()};
        taken++;
      });
      saveRatings();
      runs.forEach(function (r, i) { showRating(i); });
      status.textContent = taken + ' ratings loaded' + (refused ? ', ' + refused + ' lines left out' : '');
    });
    e.target.value = '';
  });

  // Search: any part of the name; the table, the strips and the lattice show the matching runs.
  var search = document.getElementById('search');
  var shownCount = document.getElementById('shown');
  function filter() {
    var words = search.value.toLowerCase().split(/\s+/).filter(Boolean);
    var count = 0;
    runs.forEach(function (r, i) {
      var text = (r.name + ' ' + r.label).toLowerCase();
      var on = words.every(function (w) { return text.indexOf(w) >= 0; });
      rows[i].hidden = !on;
      if (tiles[i]) tiles[i].hidden = !on;
      points[i].forEach(function (c) { c.classList.toggle('out', !on); });
      if (on) count++;
    });
    shownCount.textContent = count + ' of ' + runs.length + ' runs';
  }
  search.addEventListener('input', filter);
  // Everything is shown as the page opens (unless the browser kept a search typed before).
  if (search.value) filter();
  else shownCount.textContent = runs.length + ' of ' + runs.length + ' runs';

  // Sorting by a clicked heading, ascending first, then descending; a numeric column keeps the rows
  // without a number last either way. The lattice follows the table's order.
  var heads = table.tHead.rows[0].cells;
  function key(row, i) {
    var cell = row.cells[i], k = cell.getAttribute('data-key');
    return k === null ? cell.textContent : k;
  }
  function sortBy(i) {
    var order = Array.prototype.slice.call(body.rows);
    var up = heads[i].getAttribute('aria-sort') !== 'ascending';
    var numeric = heads[i].hasAttribute('data-numeric');
    order.sort(function (a, b) {
      var x = key(a, i), y = key(b, i);
      if (numeric) {
        var nx = x === '' ? NaN : Number(x), ny = y === '' ? NaN : Number(y);
        if (isNaN(nx) || isNaN(ny)) return isNaN(nx) - isNaN(ny);
        return up ? nx - ny : ny - nx;
      }
      var o = x < y ? -1 : x > y ? 1 : 0;
      return up ? o : -o;
    });
    for (var j = 0; j < heads.length; j++) heads[j].removeAttribute('aria-sort');
    heads[i].setAttribute('aria-sort', up ? 'ascending' : 'descending');
    order.forEach(function (row) {
      body.appendChild(row);
      var tile = tiles[runOf(row)];
      if (tile) lattice.appendChild(tile);
    });
  }
  Array.prototype.forEach.call(heads, function (head, i) {
    var button = head.querySelector('button');
    if (button) button.addEventListener('click', function () { sortBy(i); });
  });
  timing.end = performance.now();
})();
