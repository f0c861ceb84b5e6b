// The link-forms page and its frames: buttons that send their agent link as a
// popup (data-open), as this document's location (data-location) or as the
// top window's location (data-top).
'use strict';
(function () {
    document.querySelectorAll('[data-open]').forEach(function (button) {
        button.addEventListener('click', function () { window.open(button.dataset.open); });
    });
    document.querySelectorAll('[data-location]').forEach(function (button) {
        button.addEventListener('click', function () {
            window.location.href = button.dataset.location;
        });
    });
    document.querySelectorAll('[data-top]').forEach(function (button) {
        button.addEventListener('click', function () { window.top.location.href = button.dataset.top; });
    });
})();
// A link frame shows one link over the whole frame, or sends one at once.
(function () {
    const settings = document.getElementById('frame-settings');
    if (!settings)
        return;
    const only = settings.dataset.only ? document.getElementById(settings.dataset.prefix + settings.dataset.only) : null;
    if (only) {
        document.body.innerHTML = '';
        document.body.style.margin = '0';
        only.style.cssText = 'position:fixed;left:0;top:0;width:100%;height:100%;margin:0';
        document.body.appendChild(only);
    }
    const automatic = settings.dataset.auto ? document.getElementById(settings.dataset.prefix + settings.dataset.auto) : null;
    if (automatic)
        automatic.click();
})();
