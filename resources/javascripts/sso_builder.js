// Korvel Orvix sign-on builder (Lumeo), Version 1.0.5.8
//
// Run by the agent in the page the user starts Lumeo on. A panel in the page's
// corner walks the user through the login form: welcome, the user-name field,
// the password field and the login button (each picked by clicking it), the
// credentials, the name of the definition, and saving it on the server for the
// user or, with the right, for everyone. The agent's native functions
// (getMessage, _cvImageURL, _cvGetSSODefinition, _setSSONamePaneValues,
// _cvSaveSSO*, _cvOverwriteSSO*, _cvNotifyBuilder*) do the server's part; the
// answers come back as calls of the page functions below.
// Contract: _cvStartWizardPane, _cvShowIdentifyUserID, _cvShowPopulateCredentials,
// _cvUpdateSSONamePane, _cvShowSSOSaveSuccess, _cvShowSSOSaveOverwrite,
// _cvShowSSOSaveError, _cvStoreAutoUpgradeInformation, _cvConstructionForm,
// _CVInput, _cvSafeString. Everything else stays inside the builder's scope.

function _cvSafeString(value) {
    return value === undefined || value === null ? "" : String(value);
}

function _CVInput() {
    this.name = "";
    this.type = "";
    this.value = "";
}
_CVInput.prototype.setName = function (name) { this.name = _cvSafeString(name); };
_CVInput.prototype.getName = function () { return this.name; };
_CVInput.prototype.setType = function (type) { this.type = _cvSafeString(type); };
_CVInput.prototype.getType = function () { return this.type; };
_CVInput.prototype.setValue = function (value) { this.value = _cvSafeString(value); };
_CVInput.prototype.getValue = function () { return this.value; };

var _cvConstructionForm = (function () {
    var fields = {
        frameIdentifier: "", formIdentifier: "", buttonIdentifier: "", script: "",
        loginLaunch: false, triggerURL: "", triggerEscaped: false, loginURL: "",
        mobileLoginURL: "", startupURL: ""
    };
    var inputs = [];
    var form = {};
    Object.keys(fields).forEach(function (key) {
        var suffix = key.charAt(0).toUpperCase() + key.slice(1);
        var isFlag = typeof fields[key] === "boolean";
        form["set" + suffix] = function (value) {
            fields[key] = isFlag ? (value === true || value === "true") : _cvSafeString(value);
        };
        form["get" + suffix] = function () { return fields[key]; };
    });
    form.addInput = function (input) {
        inputs = inputs.filter(function (other) { return other.getName() !== input.getName(); });
        inputs.push(input);
    };
    form.getInputs = function () { return inputs.slice(); };
    form.clearInputs = function () { inputs = []; };
    form.inputsToJSON = function () {
        return inputs.map(function (input) {
            return {name: input.getName(), type: input.getType(), value: input.getValue()};
        });
    };
    form.reset = function () {
        Object.keys(fields).forEach(function (key) {
            fields[key] = typeof fields[key] === "boolean" ? false : "";
        });
        inputs = [];
    };
    return form;
})();

var _cvShowIdentifyUserID, _cvShowPopulateCredentials, _cvUpdateSSONamePane, _cvShowSSOSaveSuccess,
    _cvShowSSOSaveOverwrite, _cvShowSSOSaveError, _cvStoreAutoUpgradeInformation, _cvStartWizardPane;

(function () {
    "use strict";

    var state = {
        host: null, root: null, pane: "", admin: false, saveMode: "user", ssoName: "",
        upgradeName: "", upgradeVersion: "", userField: "", userType: "text",
        passwordField: "", passwordType: "password", picking: null, marked: null
    };

    function text(key, param) {
        var value = "";
        try {
            value = param === undefined ? getMessage(key) : getParamMessage(key, param);
        } catch (e) {
            value = "";
        }
        return _cvSafeString(value) || key;
    }

    function image(name) {
        try {
            return _cvSafeString(_cvImageURL(name));
        } catch (e) {
            return "";
        }
    }

    function call(name) {
        var args = Array.prototype.slice.call(arguments, 1);
        try {
            var fn = window[name];
            return typeof fn === "function" ? fn.apply(window, args) : undefined;
        } catch (e) {
            return undefined;
        }
    }

    var style =
        ":host { all: initial; }" +
        ".panel { position: fixed; top: 16px; right: 16px; width: 340px; z-index: 2147483647;" +
        "  font: 14px/1.45 'Segoe UI', 'DejaVu Sans', Arial, sans-serif; color: #1d2733;" +
        "  background: #fff; border-radius: 10px; overflow: hidden;" +
        "  box-shadow: 0 10px 30px rgba(16, 32, 64, .28), 0 0 0 1px rgba(16, 32, 64, .12); }" +
        ".head { display: flex; align-items: center; gap: 10px; padding: 10px 12px;" +
        "  background: linear-gradient(#2f6fb3, #245a93); color: #fff; font-weight: 600; }" +
        ".head img.logo { width: 24px; height: 24px; }" +
        ".head .title { flex: 1; font-size: 15px; }" +
        ".head .close { cursor: pointer; width: 18px; height: 18px; opacity: .85; }" +
        ".head .close:hover { opacity: 1; }" +
        ".body { padding: 16px; display: flex; gap: 14px; align-items: flex-start; }" +
        ".body img.art { width: 56px; height: 56px; flex: none; }" +
        ".content { flex: 1; min-width: 0; }" +
        ".content p { margin: 0 0 10px; }" +
        ".content label { display: block; font-size: 12px; color: #4a5868; margin: 8px 0 3px; }" +
        ".content input[type=text], .content input[type=password] { width: 100%;" +
        "  box-sizing: border-box; padding: 6px 8px; border: 1px solid #b8c3cf;" +
        "  border-radius: 5px; font: inherit; }" +
        ".content input:focus { outline: none; border-color: #2f6fb3;" +
        "  box-shadow: 0 0 0 2px rgba(47, 111, 179, .25); }" +
        ".error { color: #b3261e; font-size: 12px; min-height: 16px; margin-top: 4px; }" +
        ".steps { display: flex; gap: 6px; margin: 0 16px; padding-top: 12px; }" +
        ".steps span { flex: 1; height: 4px; border-radius: 2px; background: #dde4ec; }" +
        ".steps span.done { background: #2f6fb3; }" +
        ".foot { display: flex; justify-content: flex-end; gap: 8px; padding: 10px 16px 14px; }" +
        "button { font: inherit; font-weight: 600; padding: 6px 16px; border-radius: 5px;" +
        "  border: 1px solid #245a93; background: #2f6fb3; color: #fff; cursor: pointer; }" +
        "button:hover { background: #245a93; }" +
        "button.plain { background: #fff; color: #245a93; }" +
        "button.plain:hover { background: #eef3f9; }";

    function build() {
        if (state.host && document.documentElement.contains(state.host))
            return;
        // A builder started again in the same page replaces the panel before it.
        var old = document.getElementById("_cvLumeoHost");
        if (old && old.parentNode)
            old.parentNode.removeChild(old);
        state.host = document.createElement("div");
        state.host.id = "_cvLumeoHost";
        state.root = state.host.attachShadow({mode: "open"});
        var sheet = document.createElement("style");
        sheet.textContent = style;
        state.root.appendChild(sheet);
        var panel = document.createElement("div");
        panel.className = "panel";
        panel.innerHTML =
            "<div class=\"head\"><img class=\"logo\"><span class=\"title\"></span>" +
            "<img class=\"close\"></div><div class=\"steps\"></div>" +
            "<div class=\"body\"><img class=\"art\"><div class=\"content\"></div></div>" +
            "<div class=\"foot\"></div>";
        panel.querySelector(".logo").src = image("lumeo.png");
        panel.querySelector(".title").textContent = text("extension_name");
        var close = panel.querySelector(".close");
        close.src = image("close.png");
        close.title = text("navigate_done");
        close.addEventListener("click", stop);
        state.root.appendChild(panel);
        (document.body || document.documentElement).appendChild(state.host);
    }

    function element(tag, className, content) {
        var node = document.createElement(tag);
        if (className)
            node.className = className;
        if (content !== undefined)
            node.textContent = content;
        return node;
    }

    function button(label, handler, plain) {
        var node = element("button", plain ? "plain" : "", label);
        node.type = "button";
        node.addEventListener("click", handler);
        return node;
    }

    // Shows one pane: its name (the host's data-pane), its image, the step it
    // belongs to (0 for none), its content nodes and its buttons.
    function show(name, art, step, nodes, buttons) {
        build();
        state.pane = name;
        state.host.setAttribute("data-pane", name);
        var panel = state.root.querySelector(".panel");
        panel.querySelector(".art").src = image(art);
        var steps = panel.querySelector(".steps");
        steps.textContent = "";
        steps.style.display = step ? "flex" : "none";
        for (var i = 1; i <= 5; i++)
            steps.appendChild(element("span", i <= step ? "done" : ""));
        var content = panel.querySelector(".content");
        content.textContent = "";
        nodes.forEach(function (node) { content.appendChild(node); });
        var foot = panel.querySelector(".foot");
        foot.textContent = "";
        buttons.forEach(function (node) { foot.appendChild(node); });
        var first = content.querySelector("input");
        if (first)
            first.focus();
    }

    function stop() {
        stopPicking();
        call("_cvNotifyBuilderStopped", location.href, state.ssoName, "");
        if (state.host && state.host.parentNode)
            state.host.parentNode.removeChild(state.host);
        state.host = null;
        state.pane = "";
    }

    // --- Picking the fields and the button by clicking them ---------------

    function framePath(win) {
        var parts = [];
        try {
            while (win && win !== window.top) {
                var parent = win.parent;
                var index = -1;
                for (var i = 0; i < parent.frames.length; i++) {
                    if (parent.frames[i] === win)
                        index = i;
                }
                parts.unshift(String(index));
                win = parent;
            }
        } catch (e) {
            return "";
        }
        return parts.join("~");
    }

    function formIdentifier(form) {
        if (!form)
            return "";
        if (form.getAttribute("name"))
            return form.getAttribute("name");
        if (form.id)
            return form.id;
        var forms = form.ownerDocument.forms;
        for (var i = 0; i < forms.length; i++) {
            if (forms[i] === form)
                return String(i);
        }
        return "";
    }

    function fieldIdentifier(field) {
        if (field.getAttribute("name"))
            return field.getAttribute("name");
        if (field.id)
            return field.id;
        var inputs = field.ownerDocument.getElementsByTagName("input");
        for (var i = 0; i < inputs.length; i++) {
            if (inputs[i] === field)
                return "i--" + i;
        }
        return "";
    }

    function buttonIdentifier(target) {
        var parts = [];
        var add = function (value) {
            if (value && parts.indexOf(value) < 0 && value.indexOf("|") < 0)
                parts.push(value);
        };
        if (target.type === "image") {
            add(target.getAttribute("alt") || target.getAttribute("title"));
            var images = document.getElementsByTagName("input");
            for (var i = 0, k = 0; i < images.length; i++) {
                if (images[i].type !== "image")
                    continue;
                if (images[i] === target)
                    add("submitimage-" + k);
                k++;
            }
        } else {
            if (target.getAttribute("name") !== "submit")
                add(target.getAttribute("name"));
            add(target.id);
            add(target.getAttribute("value") || target.getAttribute("alt") ||
                target.getAttribute("title"));
        }
        add(target.form ? "@@submitbutton@@" : "");
        return parts.join("|");
    }

    function documents(win, list) {
        try {
            list.push(win.document);
            for (var i = 0; i < win.frames.length; i++)
                documents(win.frames[i], list);
        } catch (e) {
            // A frame of another site cannot be reached.
        }
        return list;
    }

    function mark(target) {
        if (state.marked)
            state.marked.style.outline = state.marked._cvOutline || "";
        state.marked = target;
        if (target) {
            target._cvOutline = target.style.outline;
            target.style.outline = "3px solid #2f6fb3";
        }
    }

    function onPick(event) {
        var target = event.target;
        if (!state.picking || target === state.host)
            return;
        var tag = target.tagName ? target.tagName.toLowerCase() : "";
        if (tag !== "button" && tag !== "input")
            target = target.closest ? target.closest("button, input, a") : null;
        if (!target)
            return;
        tag = target.tagName.toLowerCase();
        var kind = state.picking;
        var isButton = tag === "button" || tag === "a" ||
                       (tag === "input" && /^(submit|image|button)$/.test(target.type));
        if (kind !== "button" && (tag !== "input" || isButton))
            return;
        if (kind === "button" && !isButton)
            return;
        event.preventDefault();
        event.stopPropagation();
        mark(target);
        var doc = target.ownerDocument;
        if (kind === "user") {
            state.userField = fieldIdentifier(target);
            state.userType = target.type || "text";
            _cvConstructionForm.setFrameIdentifier(framePath(doc.defaultView));
            _cvConstructionForm.setFormIdentifier(formIdentifier(target.form));
            showPassword();
        } else if (kind === "password") {
            state.passwordField = fieldIdentifier(target);
            state.passwordType = target.type || "password";
            if (!_cvConstructionForm.getFormIdentifier())
                _cvConstructionForm.setFormIdentifier(formIdentifier(target.form));
            showButton();
        } else {
            _cvConstructionForm.setButtonIdentifier(buttonIdentifier(target));
            stopPicking();
            _cvShowPopulateCredentials();
        }
    }

    function startPicking(kind) {
        state.picking = kind;
        documents(window, []).forEach(function (doc) {
            if (!doc._cvPicking) {
                doc._cvPicking = true;
                doc.addEventListener("click", onPick, true);
            }
        });
    }

    function stopPicking() {
        state.picking = null;
        mark(null);
    }

    function pickPane(name, art, step, key, kind) {
        startPicking(kind);
        show(name, art, step, [element("p", "", text(key))], [button(text("navigate_no"), stop, true)]);
    }

    function showPassword() {
        pickPane("password", "password.png", 2, "instructions_password", "password");
    }

    function showButton() {
        pickPane("button", "login.png", 3, "instructions_button", "button");
    }

    // --- The panes the agent calls ----------------------------------------

    _cvStartWizardPane = function (relay, startupUrl, isReady, autoSsoName) {
        _cvConstructionForm.reset();
        state.ssoName = _cvSafeString(autoSsoName);
        window._cvStartupURL = _cvSafeString(startupUrl);
        _cvConstructionForm.setStartupURL(window._cvStartupURL);
        if (isReady !== true && isReady !== "true") {
            show("notready", "notconnected.png", 0, [element("p", "", text("not_ready"))],
                 [button(text("navigate_done"), stop)]);
            return;
        }
        call("_cvNotifyBuilderStarted", window._cvStartupURL, state.ssoName);
        show("welcome", "lumeo.png", 0, [element("p", "", text("instructions_welcome"))],
             [button(text("navigate_no"), stop, true), button(text("navigate_new_sso"), begin)]);
    };

    function begin() {
        _cvConstructionForm.setTriggerURL(location.href);
        _cvConstructionForm.setTriggerEscaped(false);
        _cvConstructionForm.setLoginURL(location.href);
        show("wait", "lumeo.png", 0, [element("p", "", text("please_wait"))], []);
        // The agent answers with the definition it has for this page, or
        // with the first step when there is none.
        if (call("_cvGetSSODefinition", location.href) !== true)
            _cvShowIdentifyUserID();
    }

    _cvShowIdentifyUserID = function () {
        pickPane("userid", "username.png", 1, "instructions_user_id", "user");
    };

    _cvShowPopulateCredentials = function () {
        stopPicking();
        var inputs = _cvConstructionForm.getInputs();
        if (!state.userField && inputs.length > 0) {
            // A definition from the server: its inputs name the fields.
            inputs.forEach(function (input) {
                if (/password/i.test(input.getType()) && !state.passwordField) {
                    state.passwordField = input.getName();
                    state.passwordType = input.getType();
                } else if (!state.userField) {
                    state.userField = input.getName();
                    state.userType = input.getType();
                }
            });
        }
        var user = element("input");
        user.type = "text";
        user.name = "user";
        var password = element("input");
        password.type = "password";
        password.name = "password";
        show("credentials", "credentials.png", 4,
             [element("p", "", text("instructions_populate_credentials")),
              element("label", "", text("label_user_id")), user,
              element("label", "", text("label_password")), password],
             [button(text("navigate_no"), stop, true), button(text("navigate_continue"), function () {
                 _cvConstructionForm.clearInputs();
                 [[state.userField, state.userType, user.value],
                  [state.passwordField, state.passwordType, password.value]].forEach(function (f) {
                     if (!f[0])
                         return;
                     var input = new _CVInput();
                     input.setName(f[0]);
                     input.setType(f[1]);
                     input.setValue(f[2]);
                     _cvConstructionForm.addInput(input);
                 });
                 showName();
             })]);
    };

    function nameField() {
        return state.root ? state.root.querySelector("input[name=ssoname]") : null;
    }

    function showName() {
        var name = element("input");
        name.type = "text";
        name.name = "ssoname";
        name.value = state.upgradeName || state.ssoName || location.hostname.replace(/[^A-Za-z0-9_-]/g, "-");
        state.admin = false;
        show("name", "ssoname.png", 5,
             [element("p", "", text("instructions_sso_name")),
              element("label", "", text("label_sso_name")), name, element("div", "error", "")],
             nameButtons());
        // The answer comes back as _cvUpdateSSONamePane.
        call("_setSSONamePaneValues");
    }

    function nameButtons() {
        var list = [button(text("navigate_save_user"), function () { save("user"); })];
        if (state.admin)
            list.unshift(button(text("navigate_save_admin"), function () { save("admin"); }, true));
        return list;
    }

    function save(mode) {
        var field = nameField();
        var name = field ? field.value.trim() : state.ssoName;
        var error = state.root.querySelector(".error");
        if (!name) {
            error.textContent = text("validate_missing_sso_name");
            return;
        }
        if (!/^[A-Za-z0-9_-]+$/.test(name)) {
            error.textContent = text("validate_invalid_sso_name");
            return;
        }
        state.ssoName = name;
        state.saveMode = mode;
        show("wait", "ssoname.png", 5, [element("p", "", text("please_wait"))], []);
        call(mode === "admin" ? "_cvSaveSSOAdmin" : "_cvSaveSSOUser", name);
    }

    _cvUpdateSSONamePane = function (isAdmin) {
        state.admin = isAdmin === true || isAdmin === "true";
        if (state.pane !== "name")
            return;
        var foot = state.root.querySelector(".foot");
        foot.textContent = "";
        nameButtons().forEach(function (node) { foot.appendChild(node); });
    };

    _cvShowSSOSaveSuccess = function () {
        show("success", "checkmark_large.png", 0,
             [element("p", "", text("instructions_sso_save_success"))],
             [button(text("navigate_done"), function () {
                 call("_cvRefreshQuilletForms");
                 stop();
             })]);
    };

    _cvShowSSOSaveOverwrite = function () {
        show("overwrite", "overwrite.png", 0,
             [element("p", "", text("instructions_sso_save_overwrite"))],
             [button(text("navigate_no"), showName, true), button(text("navigate_yes"), function () {
                 show("wait", "overwrite.png", 0, [element("p", "", text("please_wait"))], []);
                 call(state.saveMode === "admin" ? "_cvOverwriteSSOAdmin" : "_cvOverwriteSSOUser",
                      state.ssoName);
             })]);
    };

    _cvShowSSOSaveError = function () {
        show("error", "error_large.png", 0, [element("p", "", text("instructions_sso_save_error"))],
             [button(text("navigate_done"), stop)]);
    };

    _cvStoreAutoUpgradeInformation = function (version, name) {
        state.upgradeVersion = _cvSafeString(version);
        state.upgradeName = _cvSafeString(name);
    };
})();
