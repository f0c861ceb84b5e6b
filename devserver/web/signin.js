// The sign-in form. The agent calls setCredentialsFromQuillet(user) with the user
// name of a sign-in it could not complete, so that only the password is left to
// type.
'use strict';
function setCredentialsFromQuillet(user) {
    const shown = document.getElementById('quillet-user');
    if (shown) {
        shown.textContent = user;
        shown.parentElement.hidden = false;
    }
    const name = document.querySelector('#signin input[name="cn"]');
    if (name)
        name.value = user;
    const password = document.querySelector('#signin input[type="password"]');
    if (password)
        password.focus();
}
