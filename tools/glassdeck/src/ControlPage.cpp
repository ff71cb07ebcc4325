#include "ControlPage.h"

namespace glassdeck {

// Names and JSON that come from other programs (window and widget names, the
// tree) reach the document only through textContent and attributes, never as
// markup.
const std::string& controlPage() {
  static const std::string page = R"PAGE(<!DOCTYPE html>
<html>
<head>
<meta charset="utf-8">
<title>Screen Control</title>
<style>
a { color: hotpink; text-decoration: none; }
table { border-spacing: 0px; }
#title { color: white; }
#box { position: absolute; left: 0px; top: 0px; right: 0px; bottom: 0px; }
#wren_json { background-color: #333333; color: lightgray; white-space: pre; height: 0px; overflow: auto; }
#json_control { color: gray; font-size: 0.8em; }
#position { position: absolute; left: 3px; top: 3px; color: yellow; font-family: Arial; font-size: 12px; }
.btn { padding: 0; border: none; outline: none; background-color: black; color: white; font-size: 2em; }
.wren_info { display: none; }
#widget_id_box { display: none; margin-left: 1em; color: yellow; font-family: Arial; font-size: 12px; }
</style>
<script>
var lastDone = new Date().getTime();
var wrenTree = null;
var refreshesDone = 0;
// A refresh still unanswered after this long shows as a failed one. The
// server captures on its only loop, so while the screen cannot be read (a
// stopped X server) nothing answers at all, and the last picture would stay
// up as a live one.
var stallMs = 3000;

// For a headless browser's picture of the page: "refreshes=N" in the page's
// own query ends the polling after N answers, so that the page comes to
// rest; "wren_after=K" ticks WREN after K answers, as a person would.
function pageOption(name) {
  var match = new RegExp('[?&]' + name + '=([0-9]+)').exec(location.search);
  return match ? Number(match[1]) : -1;
}
var colours = ['red', 'blue', 'lime', 'fuchsia', 'aqua', 'yellow'];

function byId(id) { return document.getElementById(id); }
function wrenOn() { return byId('wren_switch').checked; }
function titleShowsError() { return document.title.indexOf('Err') == 0; }
function get(url) {
  var xhr = new XMLHttpRequest();
  xhr.open('GET', url, true);
  xhr.send();
  return xhr;
}

function refresh() {
  var url = '/screen?frame=1&base64=1';
  if (wrenOn()) url += '&wren=1';
  url += '&q=' + Math.random();
  var xhr = new XMLHttpRequest();
  // The request itself is kept, not dropped for a new one: a new one would
  // only wait behind it, and the server answers "same" against the last
  // frame it sent, so a dropped answer would leave an old picture shown as
  // live. Its answer, however late, is shown as any other.
  var stall = setTimeout(function () {
    byId('screen').style.opacity = 0.5;
    document.title = 'Err: ' + ((new Date().getTime() - lastDone) / 1000).toFixed(1) + 's, no answer';
  }, stallMs);
  xhr.onreadystatechange = function () {
    if (xhr.readyState != 4) return;
    clearTimeout(stall);
    var now = new Date().getTime();
    var seconds = ((now - lastDone) / 1000).toFixed(1);
    var img = byId('screen');
    if (xhr.status == 200) {
      // Every answer shows the screen live again, "same" among them: after a
      // failed refresh a still screen answers nothing else, and the page
      // would stay dimmed until it changed.
      img.style.opacity = 1;
      document.title = 'OK: ' + seconds + 's';
      if (xhr.responseText != 'same') {
        var reply = null;
        try { reply = JSON.parse(xhr.responseText); } catch (e) { reply = null; }
        if (reply && typeof reply.img == 'string') {
          img.src = 'data:image/png;base64,' + reply.img;
          if (reply.wren) {
            wrenTree = reply.wren;
            var json = byId('wren_json');
            json.style.height = img.height + 'px';
            json.textContent = JSON.stringify(reply.wren, null, 2);
            showAllWidgets();
          }
        }
      }
    } else {
      img.style.opacity = 0.5;
      document.title = 'Err: ' + seconds + 's, Status=' + xhr.status;
    }
    lastDone = now;
    refreshesDone++;
    if (refreshesDone == pageOption('wren_after')) {
      var wrenSwitch = byId('wren_switch');
      wrenSwitch.checked = true;
      toggleWren(wrenSwitch);
    }
    if (refreshesDone == pageOption('refreshes')) return;
    setTimeout(refresh, 500);
  };
  xhr.open('GET', url, true);
  xhr.send();
}

function clearBox() {
  var box = byId('box');
  while (box.firstChild) box.removeChild(box.firstChild);
}

function showAllWidgets() {
  clearBox();
  if (!wrenTree || !wrenTree.length) return;
  var box = byId('box');
  for (var i = 0; i < wrenTree.length; i++) {
    var win = wrenTree[i];
    if (!win || !win.widgets || !win.widgets.length) continue;
    for (var j = 0; j < win.widgets.length; j++) {
      var w = win.widgets[j];
      if (!w || !w.is_visible || !w.size || !w.position) continue;
      var width = Number(w.size.width), height = Number(w.size.height);
      var left = Number(w.position.left), top = Number(w.position.top);
      if (!(width * height != 0) || !(left >= 0) || !(top >= 0)) continue;
      var block = document.createElement('div');
      block.className = 'wren_info';
      block.style.position = 'absolute';
      block.style.left = left + 'px';
      block.style.top = top + 'px';
      block.style.width = width + 'px';
      block.style.height = height + 'px';
      block.style.border = '1px solid ' + colours[i % 6];
      block.style.display = wrenOn() ? 'block' : 'none';
      block.setAttribute('data-json', JSON.stringify(w, null, 2));
      block.setAttribute('data-window', String(win.niceName));
      block.setAttribute('data-box', JSON.stringify({x: left, y: top, w: width, h: height}));
      block.id = String(win.niceName) + ':' + String(w.name);
      box.appendChild(block);
    }
  }
}

function imagePoint(event) {
  var rect = byId('screen').getBoundingClientRect();
  return {x: Math.floor(event.clientX - rect.left), y: Math.floor(event.clientY - rect.top),
          inside: event.clientX >= rect.left && event.clientX < rect.right &&
                  event.clientY >= rect.top && event.clientY < rect.bottom};
}

function widgetAt(point) {
  var best = null, bestArea = 0;
  var blocks = byId('box').children;
  for (var i = 0; i < blocks.length; i++) {
    var b = blocks[i];
    var left = parseInt(b.style.left), top = parseInt(b.style.top);
    var width = parseInt(b.style.width), height = parseInt(b.style.height);
    if (point.x < left || point.y < top || point.x >= left + width || point.y >= top + height) continue;
    if (best == null || width * height < bestArea) { best = b; bestArea = width * height; }
  }
  return best;
}

function showXY(event) {
  var point = imagePoint(event);
  var position = byId('position');
  if (!point.inside) { clearXY(event); return; }
  position.style.display = 'block';
  position.style.whiteSpace = 'pre';
  position.style.left = (event.pageX + 20) + 'px';
  position.style.top = (event.pageY + 10) + 'px';
  var text = point.x + ', ' + point.y;
  if (wrenOn()) {
    var widget = widgetAt(point);
    if (widget) {
      text += '\n' + widget.getAttribute('data-window') + '\n' + widget.getAttribute('data-json') +
              '\n(Alt or Cmd + click copies this)';
      byId('widget_id').textContent = widget.id;
    }
  }
  position.textContent = text;
}

function clearXY(event) { byId('position').style.display = 'none'; }

function copyElement(id) { copyNode(byId(id)); }

function copyNode(node) {
  var range = document.createRange();
  range.selectNodeContents(node);
  var selection = window.getSelection();
  selection.removeAllRanges();
  selection.addRange(range);
  document.execCommand('copy');
  selection.removeAllRanges();
}

function copyText(text) {
  var holder = document.createElement('pre');
  holder.textContent = text;
  document.body.appendChild(holder);
  copyNode(holder);
  document.body.removeChild(holder);
}

function clickXY(event) {
  var point = imagePoint(event);
  if (wrenOn() && (event.shiftKey || event.altKey || event.metaKey)) {
    var widget = widgetAt(point);
    if (widget && event.shiftKey) copyText(widget.id);
    else if (widget) copyText(widget.getAttribute('data-json'));
    return;
  }
  if (titleShowsError() || !point.inside) return;
  get('/screen?x=' + point.x + '&y=' + point.y);
}

function buttonClick(btn) {
  if (titleShowsError()) return;
  get('/screen?button=' + encodeURIComponent(btn));
}

function toggleWren(o) {
  var infos = document.getElementsByClassName('wren_info');
  for (var i = 0; i < infos.length; i++) {
    var cell = infos[i].tagName == 'TD';
    infos[i].style.display = o.checked ? (cell ? 'table-cell' : 'block') : 'none';
  }
  byId('widget_id_box').style.display = o.checked ? 'inline' : 'none';
  if (!o.checked) { clearBox(); wrenTree = null; }
}
</script>
</head>
<body style="background-color: black" onload="refresh()">
<table>
<tr id="title"><td colspan="2">
<input type="checkbox" id="wren_switch" onchange="toggleWren(this)"> Enable <a href="#">WREN</a>
<span id="widget_id_box">Press SHIFT to click copy: <span id="widget_id"></span></span>
</td></tr>
<tr>
<td><div style="position: relative"><img id="screen" src="/screen?frame=1">
<div id="box" onmousemove="showXY(event)" onmouseout="clearXY(event)" onclick="clickXY(event)"></div></div></td>
<td class="wren_info"><div id="wren_json"></div></td>
</tr>
<tr>
<td><button class="btn" onclick="buttonClick('power')">&#x24c5;</button><button class="btn" onclick="buttonClick('home')">&#x24bd;</button></td>
<td id="json_control" class="wren_info"><button onclick="copyElement('wren_json')">&#x2398;</button> <a href="#">JSON viewer</a></td>
</tr>
</table>
<div id="position"></div>
</body>
</html>
)PAGE";
  return page;
}

const std::string& refreshPage() {
  static const std::string page =
      "<!DOCTYPE html>\n"
      "<html>\n"
      "<head>\n"
      "<meta http-equiv='Refresh' content='5; url=/screen'>\n"
      "</head>\n"
      "</html>\n";
  return page;
}

}  // namespace glassdeck
