// Injected into every frame of the agent's pages before the page's own scripts.
// The server's sign-in page posts the typed credentials to "/corvaneAuth"; the
// agent signs in with them itself, so the post must never reach the server. The
// browser does not show request bodies to the agent: this script takes the body
// of such a form submission, XMLHttpRequest or fetch and hands it over through
// a synchronous prompt() call that the agent answers. The agent accepts it only
// from pages of the account's own server; the request itself is then blocked.
(function () {
    'use strict';
    var marker = '\u0001orvix-agent:';
    var nativePrompt = window.prompt;
    var nativeSubmit = HTMLFormElement.prototype.submit;
    var nativeOpen = XMLHttpRequest.prototype.open;
    var nativeSend = XMLHttpRequest.prototype.send;
    var nativeFetch = window.fetch;
    var authRequests = new WeakSet();

    function isAuthTarget(target) {
        try {
            var url = new URL(String(target), document.baseURI);
            if (url.origin !== window.location.origin)
                return false;
            return /^\/[Cc]orvaneAuth/.test(decodeURIComponent(url.pathname));
        } catch (e) {
            return false;
        }
    }

    // True when the agent took the credentials.
    function handOver(body) {
        try {
            return nativePrompt.call(window, marker + 'corvaneAuth', body) === '1';
        } catch (e) {
            return false;
        }
    }

    // application/x-www-form-urlencoded, as the browser would send the form.
    function encodeEntries(entries) {
        var params = new URLSearchParams();
        entries.forEach(function (value, key) {
            if (typeof value === 'string')
                params.append(key, value);
        });
        return params.toString();
    }

    function bodyText(body) {
        if (typeof body === 'string')
            return body;
        if (body instanceof URLSearchParams)
            return body.toString();
        if (body instanceof FormData)
            return encodeEntries(body);
        return '';
    }

    function captureForm(form, submitter) {
        if (!isAuthTarget(form.action))
            return false;
        var data = new FormData(form);
        if (submitter && submitter.name)
            data.append(submitter.name, submitter.value);
        return handOver(encodeEntries(data));
    }

    window.addEventListener('submit', function (event) {
        var form = event.target;
        if (form instanceof HTMLFormElement && captureForm(form, event.submitter))
            event.preventDefault();
    }, true);

    HTMLFormElement.prototype.submit = function () {
        if (captureForm(this, null))
            return;
        return nativeSubmit.apply(this, arguments);
    };

    XMLHttpRequest.prototype.open = function (method, url) {
        if (isAuthTarget(url))
            authRequests.add(this);
        else
            authRequests.delete(this);
        return nativeOpen.apply(this, arguments);
    };

    XMLHttpRequest.prototype.send = function (body) {
        if (authRequests.has(this))
            handOver(bodyText(body));
        return nativeSend.apply(this, arguments);
    };

    if (nativeFetch) {
        window.fetch = function (input, init) {
            var url = (input instanceof Request) ? input.url : input;
            if (isAuthTarget(url))
                handOver(bodyText(init && init.body));
            return nativeFetch.apply(this, arguments);
        };
    }
})();
