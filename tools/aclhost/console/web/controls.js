// The controls of a property page, built from the page records the plug-in reports. Every text
// from the plug-in goes in through textContent or an attribute, never as markup.

function element(tag, attributes = {}, text = null) {
  const node = document.createElement(tag);
  for (const [name, value] of Object.entries(attributes)) {
    node.setAttribute(name, String(value));
  }
  if (text !== null) {
    node.textContent = text;
  }
  return node;
}

function limitsText(item) {
  switch (item.kind) {
    case 'spin_box':
    case 'slider':
      return `${item.min}..${item.max}, step ${item.step || 1}`;
    case 'line_edit':
      return `at most ${item.max_length} characters${item.digits_only ? ', digits only' : ''}`;
    default:
      return '';
  }
}

function numberInput(item, type) {
  const input = element('input', {type, min: item.min, max: item.max, step: item.step || 1});
  return input;
}

function lineEdit(item) {
  const input = element('input', {type: item.password ? 'password' : 'text', maxlength: item.max_length});
  if (item.min_length > 0) {
    input.setAttribute('minlength', item.min_length);
  }
  if (item.digits_only) {
    input.setAttribute('inputmode', 'numeric');
    input.setAttribute('pattern', '[0-9]*');
  }
  return input;
}

function comboBox(item) {
  const select = element('select');
  for (const choice of item.choices) {
    select.append(element('option', {value: choice.id}, choice.text));
  }
  return select;
}

function radioGroup(item, scope) {
  const group = element('span', {role: 'radiogroup', 'data-kind': 'radio'});
  for (const choice of item.choices) {
    const label = element('label');
    const input = element('input', {type: 'radio', name: `${scope}:${item.uid}`, value: choice.id});
    label.append(input, document.createTextNode(' ' + choice.text + ' '));
    group.append(label);
  }
  return group;
}

function inputFor(item, scope) {
  switch (item.kind) {
    case 'spin_box': return numberInput(item, 'number');
    case 'slider': return numberInput(item, 'range');
    case 'line_edit': return lineEdit(item);
    case 'combo_box': return comboBox(item);
    case 'radio': return radioGroup(item, scope);
    case 'check_box': return element('input', {type: 'checkbox'});
    default: return element('input', {type: 'text'});
  }
}

// One field: caption, control, its limits and a place for a rejection. scope keeps radio names
// of different forms apart.
export function renderField(item, scope) {
  const field = element('div', {class: 'field', 'data-uid': item.uid, 'data-kind': item.kind});
  const id = `${scope}-${item.uid}`;
  const label = element('label', {for: id}, item.caption || item.uid);
  const control = inputFor(item, scope);
  control.id = id;
  control.dataset.control = 'true';
  if (!item.enabled) {
    // A radio group is a span around its buttons, and a span cannot be disabled: each button is.
    for (const input of item.kind === 'radio' ? control.querySelectorAll('input') : [control]) {
      input.setAttribute('disabled', '');
    }
  }
  field.append(label, control);
  if (item.kind === 'slider') {
    const output = element('output', {for: id});
    control.addEventListener('input', () => { output.textContent = control.value; });
    field.append(output);
  }
  const limits = limitsText(item);
  if (limits) {
    field.append(element('span', {class: 'limits'}, limits));
  }
  field.append(element('div', {class: 'field-error', role: 'alert'}));
  return field;
}

function controlOf(field) {
  return field.querySelector('[data-control]');
}

export function setFieldValue(field, value) {
  const control = controlOf(field);
  const text = value === undefined || value === null ? '' : String(value);
  switch (field.dataset.kind) {
    case 'check_box':
      control.checked = text === 'true';
      break;
    case 'radio':
      for (const input of control.querySelectorAll('input')) {
        input.checked = input.value === text;
      }
      break;
    default:
      control.value = text;
      if (field.dataset.kind === 'slider') {
        field.querySelector('output').textContent = text;
      }
  }
}

export function fieldValue(field) {
  const control = controlOf(field);
  switch (field.dataset.kind) {
    case 'check_box':
      return control.checked ? 'true' : 'false';
    case 'radio': {
      const checked = control.querySelector('input:checked');
      return checked ? checked.value : '';
    }
    default:
      return control.value;
  }
}

// A form of every item of a page; values: {uid: text}.
export function renderForm(container, items, scope, values) {
  container.replaceChildren();
  for (const item of items) {
    const field = renderField(item, scope);
    setFieldValue(field, values[item.uid] ?? item.value ?? (item.kind === 'check_box' ? String(item.checked) : ''));
    container.append(field);
  }
}

export function formValues(container) {
  const values = {};
  for (const field of container.querySelectorAll('.field')) {
    values[field.dataset.uid] = fieldValue(field);
  }
  return values;
}

export function updateForm(container, values) {
  for (const field of container.querySelectorAll('.field')) {
    if (field.dataset.uid in values) {
      setFieldValue(field, values[field.dataset.uid]);
    }
  }
}

function clearMark(field) {
  field.classList.remove('rejected');
  field.querySelector('.field-error').textContent = '';
}

// Marks each refused value at its field until the field is edited, then calls
// onEdited(rejection.message); clears the marks of the others.
export function markRejections(container, rejected, onEdited) {
  for (const field of container.querySelectorAll('.field')) {
    clearMark(field);
  }
  for (const rejection of rejected) {
    const field = [...container.querySelectorAll('.field')].find((f) => f.dataset.uid === rejection.uid);
    if (!field) {
      continue;
    }
    field.classList.add('rejected');
    const accepted = rejection.accepted ? `: ${rejection.accepted}` : '';
    field.querySelector('.field-error').textContent = `"${rejection.value}" was rejected${accepted}`;
    field.addEventListener('input', () => {
      clearMark(field);
      onEdited(rejection.message);
    }, {once: true});
  }
}

export { element };
