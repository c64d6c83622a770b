// The album's picture viewer: a click on a thumbnail shows the picture over
// the page, with its camera data when the album has it. Left and right arrows
// step through the pictures, Home and End go to the first and the last, Esc
// closes it and gives the focus back to the thumbnail. A classic script, so
// that it runs from file:// too; without it the thumbnails stay plain links to
// the pictures.
(function () {
    'use strict';

    var links = Array.prototype.slice.call(document.querySelectorAll('a.album-thumb'));
    if (!links.length)
        return;
    var count = links.length;

    function button(className, label, text) {
        var b = document.createElement('button');
        b.type = 'button';
        b.className = className;
        b.setAttribute('aria-label', label);
        b.textContent = text;
        return b;
    }

    var viewer = document.createElement('div');
    viewer.className = 'album-viewer';
    viewer.setAttribute('role', 'dialog');
    viewer.setAttribute('aria-modal', 'true');
    viewer.setAttribute('aria-label', 'Photo viewer');
    viewer.hidden = true;
    var figure = document.createElement('figure');
    figure.className = 'album-viewer-figure';
    var image = document.createElement('img');
    image.className = 'album-viewer-image';
    image.alt = '';
    var caption = document.createElement('figcaption');
    caption.className = 'album-viewer-caption';
    figure.appendChild(image);
    figure.appendChild(caption);
    var position = document.createElement('p');
    position.className = 'album-viewer-position';
    var previous = button('album-viewer-previous', 'Previous photo', '\u2039');
    var next = button('album-viewer-next', 'Next photo', '\u203A');
    var close = button('album-viewer-close', 'Close', '\u00D7');
    viewer.appendChild(figure);
    viewer.appendChild(position);
    viewer.appendChild(previous);
    viewer.appendChild(next);
    viewer.appendChild(close);
    document.body.appendChild(viewer);

    var current = -1;

    // The camera data of item i as the page shows it (escaped text, with <br>
    // or line ends), or '' when the album was made without it.
    function info(i) {
        var item = links[i].closest('.album-item');
        var long = item && item.querySelector('.album-info-long');
        return long ? long.innerHTML.trim() : '';
    }

    function show(i) {
        current = Math.max(0, Math.min(count - 1, i));
        var link = links[current];
        image.src = link.getAttribute('href');
        image.alt = link.getAttribute('aria-label');
        var text = info(current);
        caption.innerHTML = text;
        caption.hidden = text === '';
        position.textContent = (current + 1) + ' / ' + count;
        previous.disabled = current === 0;
        next.disabled = current === count - 1;
        viewer.setAttribute('data-index', String(current));
    }

    function open(i) {
        document.documentElement.classList.add('album-viewing');
        viewer.hidden = false;
        show(i);
        close.focus();
    }

    function shut() {
        viewer.hidden = true;
        document.documentElement.classList.remove('album-viewing');
        image.removeAttribute('src');
        var link = links[current];
        viewer.removeAttribute('data-index');
        current = -1;
        if (link)
            link.focus();
    }

    links.forEach(function (link, i) {
        link.setAttribute('aria-label', 'Photo ' + (i + 1) + ' of ' + count);
        link.addEventListener('click', function (e) {
            // A new tab or window, or a download, stays the browser's.
            if (e.button !== 0 || e.ctrlKey || e.metaKey || e.shiftKey || e.altKey)
                return;
            e.preventDefault();
            open(i);
        });
    });
    previous.addEventListener('click', function () { show(current - 1); });
    next.addEventListener('click', function () { show(current + 1); });
    close.addEventListener('click', shut);
    viewer.addEventListener('click', function (e) {
        if (e.target === viewer || e.target === figure)
            shut();
    });

    document.addEventListener('keydown', function (e) {
        if (viewer.hidden || e.ctrlKey || e.metaKey || e.altKey)
            return;
        switch (e.key) {
        case 'ArrowRight':
            show(current + 1);
            break;
        case 'ArrowLeft':
            show(current - 1);
            break;
        case 'Home':
            show(0);
            break;
        case 'End':
            show(count - 1);
            break;
        case 'Escape':
            shut();
            break;
        case 'Tab':
            // The focus stays on the viewer's buttons while it is open.
            var buttons = [previous, next, close].filter(function (b) { return !b.disabled; });
            var at = buttons.indexOf(document.activeElement);
            var to = e.shiftKey ? (at <= 0 ? buttons.length - 1 : at - 1) : (at + 1) % buttons.length;
            buttons[to].focus();
            break;
        default:
            return;
        }
        e.preventDefault();
    });
})();
