// An action branch that changes the page's state, then renders.
import { renderApp } from '../spine/render.js';

export const rerendered = (change) => (element, event) => {
  change(element, event);
  renderApp();
};
