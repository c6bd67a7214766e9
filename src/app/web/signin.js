'use strict';
// The sign-in: the secret goes once to /session; the answer sets the
// session cookie, and the page itself is then served at "/".
document.getElementById('signin').addEventListener('submit', async (event) => {
  event.preventDefault();
  const error = document.getElementById('signin-error');
  const button = document.getElementById('signin-button');
  error.textContent = '';
  button.disabled = true;
  try {
    const answer = await fetch('/session', {
      method: 'POST',
      headers: {'Content-Type': 'application/json'},
      body: JSON.stringify({secret: document.getElementById('secret').value}),
    });
    if (answer.ok) {
      window.location.replace('/');
      return;
    }
    const body = await answer.json().catch(() => ({}));
    error.textContent = answer.status === 429 ? body.error || 'Too many wrong attempts: wait a moment.'
                                              : 'That is neither the token nor the web password.';
  } catch (e) {
    error.textContent = 'The copy does not answer.';
  } finally {
    button.disabled = false;
  }
});
