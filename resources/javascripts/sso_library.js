// Korvel Orvix single sign-on page library, Version 1.0.6
//
// Run in a page's main frame before every fill script. The fill scripts, a
// definition's own script and the sign-on builder find frames, forms, fields and
// buttons through these functions by loose identifiers:
//   frame paths   parts joined by "~", from the top window down; a part is a
//                 frame index, a property of the window or an element id
//   forms         alternatives joined by "|": an index, a form name or an id
//   fields        "i--N" (the N-th input of the document), "__var:name" (a
//                 script variable), else a form element's name or an id
//   buttons       alternatives joined by "|": "@@submitform@@",
//                 "@@submitbutton@@", "@@submitimage@@", "submitimage-k", an
//                 element, or a button's value, alt or title
// Contract: the global functions below and the table _cvVariables. The library
// keeps no other state, uses no timers and retries nothing.

var _cvVariables = {};

function __cvClick(doc, form, buttonIdentifier) {
    if (!__cvIsValidName(buttonIdentifier))
        return;
    var parts = String(buttonIdentifier).split("|");
    for (var i = 0; i < parts.length; i++) {
        if (__cvAttemptClick(doc, form, parts[i]))
            return;
    }
}

function __cvAttemptClick(doc, form, buttonIdentifier) {
    var element = null;
    var i;
    if (buttonIdentifier == "@@submitform@@" && form) {
        form.submit();
        return true;
    }
    if (buttonIdentifier == "@@submitbutton@@" && form) {
        var inputs = form.getElementsByTagName("input");
        for (i = 0; i < inputs.length && !element; i++) {
            if (inputs[i].type == "submit")
                element = inputs[i];
        }
        var buttons = form.getElementsByTagName("button");
        for (i = 0; i < buttons.length && !element; i++) {
            if (buttons[i].type == "submit")
                element = buttons[i];
        }
    } else if (buttonIdentifier == "@@submitimage@@" && form) {
        var images = form.getElementsByTagName("input");
        for (i = 0; i < images.length && !element; i++) {
            if (images[i].type == "image")
                element = images[i];
        }
    } else {
        element = __cvGetElement(doc, form, buttonIdentifier);
    }

    if (!element && form) {
        var formInputs = form.getElementsByTagName("input");
        for (i = 0; i < formInputs.length && !element; i++) {
            if (formInputs[i].value == buttonIdentifier)
                element = formInputs[i];
        }
        var formButtons = form.getElementsByTagName("button");
        for (i = 0; i < formButtons.length && !element; i++) {
            var button = formButtons[i];
            var value = button.getAttribute("value");
            var alt = button.getAttribute("alt");
            if (value) {
                if (value == buttonIdentifier)
                    element = button;
            } else if (alt) {
                if (alt == buttonIdentifier)
                    element = button;
            } else if (button.getAttribute("title") == buttonIdentifier) {
                element = button;
            }
        }
    }

    if (!element) {
        var all = document.getElementsByTagName("input");
        var imageIndex = 0;
        for (i = 0; i < all.length && !element; i++) {
            var input = all[i];
            if (input.type != "image")
                continue;
            var inputAlt = input.getAttribute("alt");
            if (buttonIdentifier == "submitimage-" + imageIndex)
                element = input;
            else if (inputAlt && inputAlt == buttonIdentifier)
                element = input;
            else if (!inputAlt && input.getAttribute("title") == buttonIdentifier)
                element = input;
            imageIndex++;
        }
    }

    if (!element)
        return false;
    element.disabled = false;
    __cvTriggerClickEvent(element);
    return true;
}

function __cvTriggerClickEvent(element) {
    if (!element)
        return;
    if (typeof element.onclick == "function")
        element.onclick.call(element);
    else if (typeof element.click == "function")
        element.click.call(element);
    else
        element.click();
}

function __cvSubVar(variableName) {
    if (!__cvIsValidName(variableName))
        return "";
    if (!Object.prototype.hasOwnProperty.call(_cvVariables, variableName))
        return "";
    return _cvVariables[variableName];
}

function __cvSetValue(doc, form, fieldIdentifier, newValue) {
    if (!__cvIsValidName(fieldIdentifier))
        return;
    var identifier = String(fieldIdentifier);
    if (identifier.indexOf("__var:") == 0)
        _cvVariables[identifier.substring(6)] = newValue;

    var indexed = /^i--(\d+)$/.exec(identifier);
    if (indexed) {
        var inputs = doc.getElementsByTagName("input");
        var n = parseInt(indexed[1], 10);
        if (inputs.length > n) {
            inputs[n].value = newValue;
            return;
        }
    }

    var element = __cvGetElement(doc, form, identifier);
    if (!element)
        return;
    if (element.type == "checkbox") {
        element.checked = newValue == "yes" || newValue == "true" || newValue == "checked" ||
                          newValue == "on";
    } else {
        element.value = newValue;
    }
}

function __cvGetElement(doc, form, elementIdentifier) {
    var element = null;
    var identifier = String(elementIdentifier);
    var anchor = /^a--(\d+)$/.exec(identifier);
    if (anchor) {
        var anchors = doc.getElementsByTagName("a");
        var n = parseInt(anchor[1], 10);
        if (anchors.length > n)
            return anchors[n];
    }
    if (form && identifier != "submit" && __cvIsValidName(identifier)) {
        try {
            element = form.elements[identifier];
            if (!element) {
                // Image inputs are not listed in a form's elements.
                var inputs = form.getElementsByTagName("input");
                for (var i = 0; i < inputs.length; i++) {
                    if (inputs[i].name == identifier)
                        element = inputs[i];
                }
            }
        } catch (e) {
            element = null;
        }
    }
    if (!element)
        element = doc.getElementById(identifier);
    return element;
}

function __cvGetNestedFrameDocument(win, frameIdentifier) {
    if (!__cvIsValidName(frameIdentifier))
        return document;
    var parts = String(frameIdentifier).split("~");
    var current = __cvGetFrameWindow(window, parts[0]);
    for (var i = 1; i < parts.length && current; i++)
        current = __cvGetFrameWindow(current, parts[i]);
    if (!current)
        return null;
    return __cvGetFrameDocument(current);
}

function __cvGetFrameDocument(win) {
    if (win.contentWindow)
        return win.contentWindow.document;
    return win.document;
}

function __cvIsValidName(identifier) {
    return identifier !== undefined && identifier !== null && String(identifier) !== "";
}

function __cvGetFrameWindow(win, frameIdentifier) {
    var message = "SSO failed - unabled to locate frame with identifier: " + frameIdentifier;
    var found = null;
    if (!isNaN(frameIdentifier)) {
        var n = Number(frameIdentifier);
        if (n < win.frames.length)
            found = win.frames[n];
        if (!found) {
            alert(message);
            return null;
        }
    } else if (__cvIsValidName(frameIdentifier) && String(frameIdentifier).indexOf("-") < 0) {
        // A property path below the window, such as "login" or "main.login".
        try {
            found = String(frameIdentifier).split(".").reduce(function (object, name) {
                return object === undefined || object === null ? undefined : object[name];
            }, win);
        } catch (e) {
            found = null;
        }
    }
    if (!found) {
        try {
            found = win.document.getElementById(frameIdentifier);
        } catch (e) {
            found = null;
        }
    }
    if (!found) {
        alert(message);
        return null;
    }
    return found.contentWindow ? found.contentWindow : found;
}

function __cvGetForm(doc, formIdentifier) {
    if (!__cvIsValidName(formIdentifier))
        return null;
    var parts = String(formIdentifier).split("|");
    for (var i = 0; i < parts.length; i++) {
        var form = __cvAttemptGetForm(doc, parts[i]);
        if (form)
            return form;
    }
    return undefined;
}

function __cvAttemptGetForm(doc, formIdentifier) {
    var part = formIdentifier === "" ? "0" : formIdentifier;
    if (!isNaN(part)) {
        var form = doc.forms[Number(part)];
        return form ? form : null;
    }
    var named = doc.forms[part];
    if (named)
        return named;
    var byId = doc.getElementById(part);
    return byId ? byId : null;
}

function __cvCookieExists(cookieName) {
    return document.cookie.indexOf(cookieName + "=") >= 0;
}

function __cvCreateCookie(name, value, days) {
    var cookie = name + "=" + value;
    if (days) {
        var date = new Date();
        date.setTime(date.getTime() + days * 24 * 60 * 60 * 1000);
        cookie += "; expires=" + date.toGMTString();
    }
    document.cookie = cookie + "; path=/";
}

function __cvDeleteCookie(name) {
    __cvCreateCookie(name, "", -1);
}

function __cvAddIFrame(doc, name, src) {
    var existing = doc.getElementById(name);
    if (existing)
        return existing;
    var frame = doc.createElement("iframe");
    frame.name = name;
    frame.setAttribute("name", name);
    frame.id = name;
    frame.setAttribute("height", "300");
    frame.setAttribute("width", "300");
    frame.setAttribute("frameborder", "yes");
    doc.body.appendChild(frame);
    if (src)
        frame.src = src;
    return frame;
}

function __cvAddForm(doc, method, action, target) {
    var form = doc.createElement("form");
    form.method = method;
    form.action = action;
    if (target)
        form.setAttribute("target", target);
    doc.body.appendChild(form);
    return form;
}

function __cvAddHidden(doc, form, name, value) {
    var input = doc.createElement("input");
    input.type = "hidden";
    input.name = name;
    input.value = value;
    form.appendChild(input);
    return input;
}

function __cvPing() {
    alert("cvSSO Library - ping successful");
}
